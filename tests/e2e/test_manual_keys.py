"""The manual page's KEYS section against the real program: every key it names does
what this file knows of it, every key this file knows is named, each second key the page
gives ("K acts as Left") does what its key does in the fields and the help window, and
none of them acts on the Save and Cancel boxes."""
import re
import unittest

import harness
import manual_page
from harness import Run, cancel_box, colour_field, help_open, on_event, running_code

# What each key sends, as xterm sends it.
KEY_BYTES = {
    "Tab": b"\t", "Shift+Tab": b"\x1b[Z", "Left": b"\x1b[D", "Right": b"\x1b[C",
    "Up": b"\x1b[A", "Down": b"\x1b[B", "Enter": b"\r", "Esc": b"\x1b", "F1": b"\x1bOP",
    ";": b";", "K": b"K", "M": b"M", "H": b"H", "P": b"P", "Ctrl+O": b"\x0f",
}
SCHEME_2 = b'"1","2","3","2","1"\r\n'  # the settings after Right in the Colour field


def choice(row, column):
    """The Colour (row 10) or Sound (row 12) field active, its asterisk and the cursor at
    `column`."""
    return lambda s: (s.text(25) == harness.FIELD_HINT and s.cursor == (row, column) and
                      s.at(row, column).ch == "*")


def save_box(s):
    return s.text(25, 1, 79) == harness.ACTION_HINT and s.at(18, 26)[1:3] == (15, 3)


def help_rows(s):
    return [s.text(row, 3, 42) for row in range(3, 15)]


def scrolled_by(lines, opened):
    """The help window moved `lines` lines on from the rows seen when it opened."""
    return lambda s: help_open(s) and help_rows(s)[:12 - lines] == opened[lines:]


class Ends:
    """A key that ends the program: the stand-in main program was started (exit 7) and
    the settings file holds `settings`."""

    def __init__(self, settings):
        self.settings = settings

    def check(self, testcase, run):
        testcase.assertEqual(run.wait_status(), "exit 7")
        testcase.assertEqual(run.read("rwc.cnf"), self.settings)
        testcase.assertIsNotNone(run.handover(), "the main program was started")


# (key, where, tmux keys that lead there, what the screen shows then, what the key does):
# the last is a screen predicate, or Ends for a key that ends the program. The "help"
# claims open the help window first, and their last two are made from its rows then.
CLAIMS = [
    ("Tab", "field", [], None, colour_field),
    ("Tab", "box", ["Tab"] * 4, cancel_box, on_event(26)),
    ("Shift+Tab", "field", [], None, cancel_box),
    ("Shift+Tab", "field", ["Tab"], colour_field, on_event(26)),
    ("Shift+Tab", "box", ["Tab"] * 4, cancel_box, save_box),
    ("Left", "field", [], None, on_event(54)),
    ("Left", "field", ["Tab"], colour_field, choice(10, 56)),
    ("Left", "field", ["Tab", "Tab"], choice(12, 26), choice(12, 35)),
    ("Right", "field", [], None, on_event(40)),
    ("Right", "field", ["Tab"], colour_field, choice(10, 41)),
    ("Right", "field", ["Tab", "Tab"], choice(12, 26), choice(12, 35)),
    ("Up", "field", [], None, running_code(" ")),
    ("Up", "field", ["Up"], running_code(" "), running_code("3")),
    ("Up", "help", ["Down"], lambda opened: scrolled_by(1, opened),
     lambda opened: scrolled_by(0, opened)),
    ("Down", "field", [], None, running_code("2")),
    ("Down", "help", [], None, lambda opened: scrolled_by(1, opened)),
    ("Enter", "box", ["Tab", "Right", "Tab", "Tab"], save_box, Ends(SCHEME_2)),
    ("Enter", "box", ["Tab", "Right", "Tab", "Tab", "Tab"], cancel_box,
     Ends(harness.VALID_CNF)),
    ("Esc", "field", ["Tab", "Right"], choice(10, 41), Ends(harness.VALID_CNF)),
    ("Esc", "help", [], None, lambda opened: lambda s: not harness.differences(
        s, harness.setup_screen("1"))),
    ("F1", "field", [], None, help_open),
    ("F1", "box", ["Tab"] * 3, save_box, help_open),
]


def keys_of_the_page():
    """The page's keys, and its second keys with the key each acts as."""
    items = manual_page.tagged(manual_page.section("KEYS"))
    keys = [tag for tag, _, list_index in items if list_index == 1]
    second = {}
    for tag, body, list_index in items:
        if list_index == 2:
            found = re.fullmatch(r"acts as (\S+)\.", body)
            second[tag] = found.group(1) if found else body
    return keys, second


class ManualKeysTest(unittest.TestCase):

    def run_claim(self, claim, key_bytes):
        key, where, lead, shows, does = claim
        run = Run(self)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        if where == "help":
            run.hex(KEY_BYTES["F1"])
            opened = help_rows(run.wait(help_open, "the help window"))
            shows = shows and shows(opened)
            does = does(opened)
        if lead:
            run.keys(*lead)
        if shows:
            run.wait(shows, "the screen after %s" % " ".join(lead))
        run.hex(key_bytes)
        if isinstance(does, Ends):
            does.check(self, run)
        else:
            run.wait(does, "what %s does after %s" % (key, " ".join(lead) or "the start"))
            self.assertIsNone(run.status(), "the program is still running")
        run.close()

    def test_the_page_names_the_keys_this_file_checks(self):
        keys, second = keys_of_the_page()
        self.assertEqual(sorted(keys), sorted({claim[0] for claim in CLAIMS}))
        self.assertEqual(sorted(second), sorted(k for k in KEY_BYTES if k not in keys),
                         "every second key of the page is known here, and no other")
        for alias, key in second.items():
            self.assertIn(key, keys, "%s acts as a key the page names" % alias)

    def test_each_key_does_what_the_page_says(self):
        for claim in CLAIMS:
            with self.subTest(key=claim[0], where=claim[1], after=claim[2]):
                self.run_claim(claim, KEY_BYTES[claim[0]])

    def test_second_keys_act_as_their_keys_in_the_fields_and_the_help(self):
        _, second = keys_of_the_page()
        for alias, key in second.items():
            for claim in CLAIMS:
                if claim[0] == key and claim[1] != "box":
                    with self.subTest(alias=alias, key=key, after=claim[2]):
                        self.run_claim(claim, KEY_BYTES[alias])

    def test_the_boxes_take_only_the_keys_themselves(self):
        # On the Save box each second key does nothing: the next Tab reaches Cancel.
        _, second = keys_of_the_page()
        for alias in second:
            with self.subTest(alias=alias):
                run = Run(self)
                run.start()
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                run.keys("Tab", "Tab", "Tab")
                run.wait(save_box, "the Save box")
                run.hex(KEY_BYTES[alias])
                run.hex(b"\t")
                run.wait(cancel_box, "the Cancel box after %r and Tab" % alias)
                self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
                run.close()

    def test_keys_not_named_are_ignored(self):
        # Lower-case letters, other printable keys, Backspace, Home and F2 in the Events
        # field change nothing: Right then moves on from Running, the codes as they were.
        # (k and m, h and p would undo each other, so they go in separate runs.)
        after_right = harness.setup_screen("1")
        for sent in (b"mpx1\x7f\x1b[H\x1bOQ", b"kh"):
            with self.subTest(sent=sent):
                run = Run(self)
                run.start()
                run.wait_picture(after_right, what="the start-up screen")
                run.hex(sent)
                run.hex(KEY_BYTES["Right"])
                run.wait(lambda s: on_event(40)(s) and not harness.differences(
                    s, after_right, rows=range(8, 9)), "Right from Running, codes 1 2 3")
                self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
                run.close()


if __name__ == "__main__":
    harness.main()
