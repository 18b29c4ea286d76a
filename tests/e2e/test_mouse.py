"""The mouse on a terminal: clicks in the SGR, X10 and urxvt forms reach what the keys reach,
by the same rules; the wheel scrolls the help; mouse reporting is on while the dialog runs,
off while it is stopped and at every end, so that no shell is left reading mouse reports."""
import os
import signal
import unittest

import harness
from harness import Run


def sgr_click(row, column):
    return b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (column, row, column, row)


def x10_click(row, column):
    return b"\x1b[M" + bytes([32, 32 + column, 32 + row]) + b"\x1b[M" + bytes([35, 32 + column, 32 + row])


def urxvt_click(row, column):
    return b"\x1b[32;%d;%dM\x1b[35;%d;%dM" % (column, row, column, row)


def reporting(run):
    return run.pane("#{mouse_standard_flag}#{mouse_sgr_flag}")


class MouseTest(unittest.TestCase):

    def test_clicks_on_each_kind_of_target(self):
        run = Run(self)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        self.assertEqual(reporting(run), "11", "press and release reports, SGR encoded")
        # An event: the cursor goes to Walking's code; the focus stays on Events.
        run.hex(sgr_click(8, 45))
        run.wait(lambda s: run.pane("#{cursor_y} #{cursor_x}") == "7 39", "the cursor on Walking")
        # A colour choice, in each encoding a terminal may send.
        for click, column, slot in ((sgr_click, 44, 41), (x10_click, 60, 56), (urxvt_click, 30, 26)):
            run.hex(click(10, column))
            run.wait(lambda s: s.at(10, slot).ch == "*" and s.text(25) == harness.FIELD_HINT,
                     "the colour choice of column %d by %s" % (column, click.__name__))
        # A sound choice, then the Cancel box: nothing is saved, the main program starts.
        run.hex(sgr_click(12, 38))
        run.wait(lambda s: s.at(12, 35).ch == "*", "Off chosen")
        run.hex(sgr_click(19, 48))
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF, "Cancel saves nothing")
        self.assertIsNotNone(run.handover())
        self.assertEqual(reporting(run), "00", "reporting off after the hand-over")

    def test_save_by_click_writes_the_file_and_hands_over(self):
        run = Run(self)
        run.start()
        run.wait_text(25, 1, harness.EVENTS_HINT)
        run.hex(sgr_click(10, 60) + sgr_click(12, 36) + sgr_click(20, 26))
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","3","2"\r\n')
        self.assertIsNotNone(run.handover())
        self.assertEqual(reporting(run), "00")

    def test_a_click_away_from_numbers_that_do_not_pass_is_refused(self):
        run = Run(self, cnf=b'"1","1","3","1","1"\r\n')
        run.start()
        run.wait_text(25, 1, harness.EVENTS_HINT)
        bells = run.bells()
        run.hex(sgr_click(19, 30))
        run.wait_text(9, 25, " Cannot have duplicate numbers ")
        harness.wait_until(lambda: run.bells() == bells + 1, "the bell", self)
        self.assertEqual(run.screen().text(25), harness.EVENTS_HINT, "the focus stays on Events")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), b'"1","1","3","1","1"\r\n', "nothing saved")

    def test_the_help_label_and_the_wheel(self):
        run = Run(self)
        run.start()
        run.wait_text(25, 1, harness.EVENTS_HINT)
        run.hex(sgr_click(1, 3))
        run.wait(harness.help_open, "the help window")
        first = run.screen().text(3, 3, 42)
        run.hex(b"\x1b[<65;10;10M" * 3)  # the wheel towards the user: down
        run.wait(lambda s: s.text(3, 3, 42) != first, "the help scrolled")
        run.hex(b"\x1b[<64;10;10M" * 3)
        run.wait(lambda s: s.text(3, 3, 42) == first, "the help scrolled back")
        self.assertEqual(run.pane("#{cursor_y} #{cursor_x}"), "2 2",
                         "the hidden cursor stands on the help's first text line")
        run.keys("Escape")
        run.wait_text(25, 1, harness.EVENTS_HINT)
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")

    def test_reporting_is_off_at_every_end_and_while_stopped(self):
        # A signal, the error report, and a stop with its return.
        run = Run(self)
        run.start()
        run.wait_text(25, 1, harness.EVENTS_HINT)
        pid = run.program_pid()
        os.kill(pid, signal.SIGTSTP)
        harness.wait_until(lambda: harness.process_state(pid) == "T", "the program stopped", self)
        self.assertEqual(reporting(run), "00", "off while stopped")
        os.kill(pid, signal.SIGCONT)
        harness.wait_until(lambda: reporting(run) == "11", "on again after SIGCONT", self)
        os.kill(pid, signal.SIGTERM)
        run.wait_status()
        self.assertEqual(reporting(run), "00", "off after SIGTERM")
        run.close()

        run = Run(self, main_program=None)
        run.start()
        run.wait_text(25, 1, harness.EVENTS_HINT)
        run.hex(sgr_click(20, 30))  # Save: the missing main program is reported
        run.wait_text(13, 1, "Hit any key to return to system")
        self.assertEqual(run.press_until_end("Enter"), "exit 255")
        self.assertEqual(reporting(run), "00", "off after the report")


if __name__ == "__main__":
    harness.main()
