"""The Events validation as a user meets it: the message on row 9, the bell, the focus
kept in the field, and the way on once the codes are fixed."""
import time
import unittest

import harness
from harness import Run

MESSAGES = {
    1: "     Must have a number 1      ",
    2: " Cannot have duplicate numbers ",
    3: "  Numbers must be consecutive  ",
}
assert all(len(m) == 31 for m in MESSAGES.values())


def settings(running, walking, cycling, colour="1"):
    return ('"%s","%s","%s","%s","1"\r\n' % (running, walking, cycling, colour)).encode()


def wait_bells(run, count, testcase):
    harness.wait_until(lambda: run.bells() >= count, "%d bell(s)" % count, testcase)
    # Bells are reported by a tmux hook shortly after they ring; give a stray
    # extra one a moment to show before counting exactly.
    time.sleep(0.2)
    testcase.assertEqual(run.bells(), count, "bells rung")


class ValidationTest(unittest.TestCase):

    def test_rejected_codes_keep_the_focus(self):
        cases = [
            # settings codes, keys, message rule, event codes shown, cursor column
            (("1", "2", "3"), ["Up", "Tab"], 1, (" ", "2", "3"), 26),
            (("3", "3", "3"), ["BTab"], 1, ("3", "3", "3"), 26),
            (("1", "1", " "), ["Tab"], 2, ("1", "1", " "), 26),
            (("2", "1", "1"), ["Right", "Tab"], 2, ("2", "1", "1"), 40),
            (("1", " ", "3"), ["Tab"], 3, ("1", " ", "3"), 26),
            (("1", "1", " ", "3"), ["Tab"], 2, ("1", "1", " "), 26),  # Mono
        ]
        for codes, keys, rule, shown, cursor_column in cases:
            with self.subTest(codes=codes, keys=keys):
                run = Run(self, cnf=settings(*codes))
                scheme = codes[3] if len(codes) > 3 else "1"
                p = harness.PALETTES[scheme]
                run.start()
                run.wait_picture(harness.setup_screen(scheme, codes[:3], color_choice=int(scheme)),
                                 what="the start-up screen")
                self.assertEqual(run.bells(), 0)
                run.keys(*keys)
                screen = run.wait_text(9, 25, MESSAGES[rule])
                for column in range(25, 56):
                    self.assertEqual(screen.at(9, column)[1:3], (7, 0),
                                     "message colours at column %d" % column)
                self.assertEqual(tuple(screen.at(8, c).ch for c in harness.EVENT_CELLS), shown)
                wait_bells(run, 1, self)
                screen = run.wait(lambda s: s.cursor == (8, cursor_column) and s.cursor_visible,
                                  "the cursor back on the active event")
                self.assertEqual(screen.text(25), harness.EVENTS_HINT, "the focus stays on Events")
                self.assertEqual(screen.at(8, 22)[1:3], p["highlight"])
                self.assertIsNone(run.status())
                run.close()

    def test_fixed_codes_let_the_focus_go_on(self):
        run = Run(self)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Up", "Tab")
        run.wait_text(9, 25, MESSAGES[1])
        wait_bells(run, 1, self)
        run.keys("Down", "Tab")  # Running back to 1: accepted
        screen = run.wait_text(25, 1, harness.FIELD_HINT)
        expected = harness.setup_screen("1")
        expected.put(8, 22, "<", 0, 3)
        expected.put(8, 66, ">", 0, 3)
        expected.put(10, 22, "<", 15, 3)
        expected.put(10, 65, ">", 15, 3)
        expected.put(25, 1, harness.FIELD_HINT, 7, 1)
        screen = run.wait_picture(expected, what="the message erased and the Colour field active")
        self.assertEqual(screen.cursor, (10, 26), "the cursor on the Colour asterisk")
        self.assertEqual(run.bells(), 1, "an accepted Tab rings no bell")

        run.keys("Escape")  # leaves without saving
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)


if __name__ == "__main__":
    harness.main()
