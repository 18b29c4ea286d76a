"""Window sizes: below 80x25 a notice asks for a larger window while the program keeps
running, and keys pressed behind it do nothing; back at 80x25 (or larger) the whole screen
is painted again from its cells."""
import time
import unittest

import harness
from harness import Run

NOTICE = "NUVA Setup needs a window of 80 x 25; please enlarge it."


def shows_notice(screen):
    return any(NOTICE in line for line in screen.lines())


class ResizeTest(unittest.TestCase):

    def resize(self, run, columns, rows):
        run.tmux("resize-window", "-t", "nuva", "-x", str(columns), "-y", str(rows))

    def test_small_window_notice_and_repaint(self):
        run = Run(self)
        run.start()
        expected = harness.setup_screen("1")
        run.wait_picture(expected, what="the start-up screen")
        expected_after_tab = harness.setup_screen("1")
        expected_after_tab.put(8, 22, "<", 0, 3)
        expected_after_tab.put(8, 66, ">", 0, 3)
        expected_after_tab.put(10, 22, "<", 15, 3)
        expected_after_tab.put(10, 65, ">", 15, 3)
        expected_after_tab.put(25, 1, harness.FIELD_HINT, 7, 1)
        steps = [
            # smaller size, keys pressed behind the notice, picture once back at 80x25;
            # Tab three times and Enter would save and start the main program unseen
            ((70, 20), ["Tab", "Tab", "Tab", "Enter"], expected, []),
            ((80, 24), ["Right", "Tab"], expected, ["Tab"]),
            ((79, 25), [], expected_after_tab, []),
        ]
        for small, hidden, picture, after in steps:
            with self.subTest(size=small):
                self.resize(run, *small)
                run.wait(shows_notice, "the notice at %dx%d" % small)
                run.keys(*hidden)
                time.sleep(0.5)  # the keys reach the program while the notice stands
                self.assertIsNone(run.status(), "keys behind the notice do nothing")
                self.resize(run, 80, 25)
                run.wait_picture(picture, what="the whole screen repainted at 80x25")
                run.keys(*after)
        self.resize(run, 100, 30)  # larger is fine: the picture stays at the top left
        run.wait(lambda s: run.pane("#{window_width}x#{window_height}") == "100x30",
                 "the window at 100x30")
        run.wait_picture(expected_after_tab, what="the picture at the top left of 100x30")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)

    def test_started_in_a_small_window(self):
        run = Run(self)
        run.start(size=(70, 20))
        run.wait(shows_notice, "the notice in a 70x20 window")
        self.assertIsNone(run.status(), "the program keeps running")
        self.resize(run, 80, 25)
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen once 80x25")


if __name__ == "__main__":
    harness.main()
