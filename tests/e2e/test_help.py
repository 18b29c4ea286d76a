"""The help viewer: F1 opens it over the dialog, Up and Down scroll it, Esc closes it
and the dialog is back as it was."""
import copy
import unittest

import harness
from harness import Run

TOP_FRAME = "╔" + "═" * 42 + "╗"
BOTTOM_FRAME = "╚" + "═" * 15 + "[ \u2191\u2193 Scroll ]" + "═" * 14 + "╝"
assert len(BOTTOM_FRAME) == 44 and BOTTOM_FRAME.index("[") == 16  # the marker in columns 17 to 29

# Help text lines whose wording is fixed (line number: text), from the key list
# and the headings.
FIXED_LINES = {
    20: "   . Tab --------- activates the next   ",
    21: "                   parameter or action  ",
    22: "                   box                  ",
    23: " " * 40,
    24: "   . Shift+Tab --- activates the prev-  ",
    25: "                   ious parameter or    ",
    26: "                   action box           ",
    27: " " * 40,
    28: "   . Left Arrow -- press to move to the ",
    29: "                   previous selection   ",
    30: "                   within the active    ",
    31: "                   parameter            ",
    115: " " * 40,
    116: "Sound Parameter:                        ",
    117: " " * 40,
    126: " " * 40,
}
PROSE_AT_OPENING = (1, 2, 3, 4, 5, 7, 8, 9, 11, 12)
BLANK_AT_OPENING = (6, 10)


def help_picture(scheme, screen, under):
    """The help window over the picture `under`. The prose wording is free, so rows
    3 to 14 take their characters from `screen`; their colours are checked."""
    p = harness.PALETTES[scheme]
    pic = copy.deepcopy(under)
    window = (p["inkText"], p["paperDialog"])
    label = (7, 0) if scheme == "3" else (p["inkTitle"], p["paperMessage"])
    pic.put(1, 1, " F1-Help     ", *label)
    pic.put(25, 1, harness.HELP_HINT, *window)
    for row in range(2, 18):
        pic.put(row, 45, "  ", 0, 0)
    pic.put(17, 3, " " * 44, 0, 0)
    pic.put(2, 1, TOP_FRAME, *window)
    for row in range(3, 16):
        pic.put(row, 1, "║" + " " * 42 + "║", *window)
    for row in range(3, 15):
        pic.put(row, 3, screen.text(row, 3, 42), *window)
    pic.put(16, 1, BOTTOM_FRAME, *window)
    return pic


def shown_line(screen, row):
    return screen.text(row, 3, 42)


class HelpViewerTest(unittest.TestCase):

    def open_help(self, run, scheme, under):
        def opened(s):
            return (not harness.differences(s, help_picture(scheme, s, under)) and
                    all(shown_line(s, 2 + n).strip() for n in PROSE_AT_OPENING) and
                    all(not shown_line(s, 2 + n).strip() for n in BLANK_AT_OPENING))
        def explain(s):
            return "\n".join(harness.differences(s, help_picture(scheme, s, under)))
        return run.wait(opened, "the help window at its first line", explain=explain)

    def wait_lines(self, run, first_row, lines, what):
        return run.wait(lambda s: all(shown_line(s, first_row + i) == FIXED_LINES[n]
                                      for i, n in enumerate(lines)), what)

    def test_open_scroll_close_from_events(self):
        run = Run(self)
        run.start()
        start = run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("F1")
        opened = self.open_help(run, "1", harness.setup_screen("1"))
        self.assertFalse(opened.cursor_visible, "the cursor is hidden in the help window")

        run.keys("Down")
        # Lines 2 to 13 in rows 3 to 14: every row but the last shows its lower neighbour's
        # old line, and line 13 is new in row 14.
        scrolled = run.wait(lambda s: all(shown_line(s, row) == shown_line(opened, row + 1)
                                          for row in range(3, 14)) and
                            shown_line(s, 14) != shown_line(opened, 14),
                            "the text moved up one line")
        self.assertFalse(harness.differences(scrolled, help_picture("1", scrolled,
                                                                    harness.setup_screen("1"))),
                         "frame, marker, shadow and hint stay as drawn")

        run.keys("Down", repeat=18)  # top line 20: the start of the key list
        self.wait_lines(run, 3, range(20, 32), "help lines 20 to 31")
        run.keys("Down", repeat=200)  # stops at the last page, lines 115 to 126
        self.wait_lines(run, 3, (115, 116, 117), "the last page")
        self.wait_lines(run, 14, (126,), "line 126 in row 14")
        run.keys("H")  # a typed capital H scrolls up like the Up arrow
        self.wait_lines(run, 4, (115, 116, 117), "one line up")

        run.keys("Escape")
        back = run.wait_picture(harness.setup_screen("1"), what="the dialog back after Esc")
        self.assertEqual(back.lines(), start.lines())
        self.assertEqual(back.cursor, (8, 26), "the Events field is entered again at Running")
        self.assertTrue(back.cursor_visible)
        self.assertIsNone(run.status(), "Esc in the help window does not leave the program")

    def test_help_from_the_save_box_under_mono(self):
        run = Run(self, cnf=b'"1","2","3","3","1"\r\n')
        run.start()
        run.wait_picture(harness.setup_screen("3", color_choice=3), what="the start-up screen")
        at_save = harness.at_save_box("3", color_choice=3)
        run.keys("Tab", "Tab", "Tab")
        run.wait_picture(at_save, what="the Save box active")
        run.keys("F1")
        opened = self.open_help(run, "3", at_save)
        self.assertEqual(opened.at(1, 1)[1:3], (7, 0), "the Mono help label is grey on black")
        run.keys("Escape")
        # The box is active again; column 80 of row 25 keeps the help hint's last cell.
        at_save.put(25, 80, " ", 0, 7)
        back = run.wait_picture(at_save, what="the Save box active again after the help")
        self.assertEqual(back.text(19, 26, 35), "│  Save  ║")


if __name__ == "__main__":
    harness.main()
