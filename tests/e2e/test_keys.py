"""Keys as the user presses them, and what the focus cycle then shows. The POSIX program
reads the bytes a terminal writes: the escape sequences of the common terminal families,
split or joined writes, and bytes that must not turn into a lone Esc. The Windows one,
under wine, reads the console's key events, as wine makes them from what the pane sends.
Runs either program (runners.py)."""
import time
import unittest

import harness
import runners
from harness import cancel_box, colour_field, help_open, on_event, running_code, sound_field
from runners import RUNNER


def help_closed(s):
    return s.text(25) == harness.EVENTS_HINT and \
        s.text(4, 11, 69) == "║" + " " * 24 + "S E T U P" + " " * 24 + "║"


# name; POSIX: the byte chunks a terminal writes, one after another; Windows: the keys
# pressed, as tmux key names (or bytes); what the screen then shows. None where the input
# has no form on that side: a console delivers key events, never a terminal's sequences,
# so their modes, splits and unknown sequences are the POSIX program's alone.
CASES = [
    ("Right", [b"\x1b[C"], ["Right"], on_event(40)),
    ("Right, application cursor mode", [b"\x1bOC"], None, on_event(40)),
    ("Right with Ctrl held", [b"\x1b[1;5C"], ["C-Right"], on_event(40)),
    ("Left wraps to Cycling", [b"\x1b[D"], ["Left"], on_event(54)),
    ("Left, application mode", [b"\x1bOD"], None, on_event(54)),
    ("capital M acts as Right", [b"M"], ["M"], on_event(40)),
    ("capital K acts as Left", [b"K"], ["K"], on_event(54)),
    ("Up", [b"\x1b[A"], ["Up"], running_code(" ")),
    ("Down", [b"\x1b[B"], ["Down"], running_code("2")),
    ("Down, application mode", [b"\x1bOB"], None, running_code("2")),
    ("capital P acts as Down", [b"P"], ["P"], running_code("2")),
    ("Tab", [b"\t"], ["Tab"], colour_field),
    ("Tab twice", [b"\t", b"\t"], ["Tab", "Tab"], sound_field),
    ("Shift+Tab", [b"\x1b[Z"], ["BTab"], cancel_box),
    ("Esc Tab is Shift+Tab", [b"\x1b\t"], None, cancel_box),
    ("Ctrl+O is Shift+Tab", [b"\x0f"], ["C-o"], cancel_box),
    ("F1", [b"\x1bOP"], ["F1"], help_open),  # xterm's
    ("F1, VT220", [b"\x1b[11~"], None, help_open),
    ("F1, Linux console", [b"\x1b[[A"], None, help_open),
    ("a semicolon opens the help", [b";"], [b";"], help_open),  # as bytes: tmux reads ";" itself
    ("Esc closes the help", [b"\x1bOP", b"\x1b"], ["F1", "Escape"], help_closed),
    ("keys joined in one write", [b"\x1b[C\x1b[C\x1b[C\x1b[C"], None, on_event(40)),
    # Each of these must be dropped without a sign; the Tab after it shows it was.
    ("Enter in the Events field", [b"\r", b"\t"], ["Enter", "Tab"], colour_field),
    ("an unknown sequence", [b"\x1b[99~", b"\t"], None, colour_field),
    ("an unknown SS3 sequence", [b"\x1bOz", b"\t"], None, colour_field),
    ("Alt with a letter", [b"\x1bx", b"\t"], ["M-x", "Tab"], colour_field),
    ("lower-case m and k", [b"mk", b"\t"], ["m", "k", "Tab"], colour_field),
    ("F12", [b"\x1b[24~", b"\t"], ["F12", "Tab"], colour_field),
    # A sequence cut short by a pause is dropped whole: neither an Esc nor a Right.
    ("CSI cut short", [b"\x1b[", b"C\t"], None, colour_field),
    ("SS3 cut short", [b"\x1bO", b"C\t"], None, colour_field),
]

SPLIT_SECONDS = 0.1  # between chunks: longer than the 25 ms a cut-short sequence may wait


def write_chunks(run, chunks):
    """What a terminal does: each chunk written as one, a pause between them."""
    for i, chunk in enumerate(chunks):
        if i:
            time.sleep(SPLIT_SECONDS)
        run.hex(chunk)


def press_keys(run, keys):
    """What a user at the console does: the keys one after another."""
    for key in keys:
        if isinstance(key, bytes):
            run.hex(key)
        else:
            run.keys(key)


class KeysTest(unittest.TestCase):

    def test_keys(self):
        for name, chunks, keys, shows in CASES:
            sent = keys if runners.WINDOWS else chunks
            if sent is None:
                continue
            with self.subTest(name, sent=sent):
                run = RUNNER.run(self)
                run.start()
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                if runners.WINDOWS:
                    press_keys(run, keys)
                else:
                    write_chunks(run, chunks)
                run.wait(shows, name)
                self.assertIsNone(run.status(), "the program is still running")
                run.close()

    def test_round_the_focus_cycle_and_back(self):
        run = RUNNER.run(self)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Tab", "Tab", "Tab")
        run.wait_picture(harness.at_save_box("1"), what="the Save box active")
        run.keys("Tab")
        run.wait(cancel_box, "the Cancel box active")
        run.keys("Tab")
        run.wait_picture(harness.setup_screen("1"), what="the Events field again, as at the start")
        run.keys("BTab", "BTab")
        run.wait_picture(harness.at_save_box("1"), what="the Save box, backwards")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7", "Esc on the Save box leaves for the main program")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF, "leaving by Esc saves nothing")


if not runners.WINDOWS:
    class TerminalKeysTest(unittest.TestCase):
        """Bytes only a terminal sends."""

        def test_lone_line_feed_is_enter_and_two_escs_are_two(self):
            run = harness.Run(self)
            run.start()
            run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
            run.hex(b"\tM\t\t")  # Colour to Scheme 2, on to the Save box
            run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT and s.at(10, 41).ch == "*",
                     "the Save box with Scheme 2 chosen")
            run.hex(b"\n")
            self.assertEqual(run.wait_status(), "exit 7")
            self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","2","1"\r\n')

            run = harness.Run(self)
            run.start()
            run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
            run.hex(b"\x1b\x1b")  # the first Esc leaves the screen at once
            self.assertEqual(run.wait_status(), "exit 7")
            self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)


if __name__ == "__main__":
    RUNNER.main()
