"""Every way out leaves the terminal as it was found: termios modes, cursor shown,
auto-wrap on; the screen's contents stay. A hang-up ends the program at once."""
import os
import signal
import unittest

import harness
from harness import Run


# Where the terminal's cursor stands once the program has ended (tmux counts from 0):
# row 10, column 25 after leaving without a main program; row 14, column 1 after a report.
CURSOR_AT_END = {
    "exit 0 without a main program": "9 24",
    "error report before drawing": "13 0",
    "error report over the dialog": "13 0",
}


class TerminalRestoreTest(unittest.TestCase):

    def assert_terminal_sane(self, run):
        self.assertEqual(run.modes("after"), run.modes("before"), "termios modes restored")
        self.assertEqual(run.pane("#{cursor_flag}"), "1", "cursor shown")
        self.assertEqual(run.pane("#{wrap_flag}"), "1", "auto-wrap on")
        self.assertEqual(run.pane("#{alternate_on}"), "0", "still the normal screen")
        self.assertEqual(run.pane("#{mouse_any_flag}#{mouse_sgr_flag}"), "00", "no mouse reporting")

    def test_regular_ends(self):
        cases = [
            # name, start-up record present, main program present, keys, status
            ("hand-over after Esc", True, True, ["Escape"], "exit 7"),
            ("hand-over after Save", True, True, ["Tab", "Tab", "Tab", "Enter"], "exit 7"),
            ("exit 0 without a main program", True, False, ["Escape"], "exit 0"),
            ("error report before drawing", False, True, [], "exit 255"),
            ("error report over the dialog", True, False, ["Tab", "Tab", "Tab", "Enter"],
             "exit 255"),
        ]
        for name, record, main_program, keys, status in cases:
            with self.subTest(name):
                run = Run(self, ovl=harness.VALID_OVL if record else None,
                          main_program="c" if main_program else None)
                run.start()
                if record:
                    run.wait_text(25, 1, harness.EVENTS_HINT)
                    run.keys(*keys)
                if status == "exit 255":
                    run.wait_text(13, 1, "Hit any key to return to system")
                    self.assertEqual(run.press_until_end("Enter"), status)
                else:
                    self.assertEqual(run.wait_status(), status)
                self.assert_terminal_sane(run)
                if name in CURSOR_AT_END:
                    # The shell's prompt starts where the program's screen has its cursor.
                    self.assertEqual(run.pane("#{cursor_y} #{cursor_x}"), CURSOR_AT_END[name])
                run.close()

    def test_signals_restore_and_end(self):
        cases = [
            ("SIGTERM", signal.SIGTERM),
            ("SIGINT", signal.SIGINT),
            ("SIGHUP", signal.SIGHUP),
            ("crash (SIGSEGV)", signal.SIGSEGV),
            # Signals nobody asked for end the program as they would any other.
            ("SIGUSR1", signal.SIGUSR1),
            ("SIGALRM (timeout -s ALRM)", signal.SIGALRM),
            ("SIGXCPU (ulimit -t)", signal.SIGXCPU),
            ("SIGVTALRM", signal.SIGVTALRM),
        ]
        for name, sig in cases:
            with self.subTest(name):
                run = Run(self)
                # Under AddressSanitizer its own SEGV handler would take the crash over.
                sanitizer = os.environ.get("ASAN_OPTIONS", "")
                run.start(env={"ASAN_OPTIONS": (sanitizer + ":" if sanitizer else "") +
                               "handle_segv=0"})
                run.wait_text(25, 1, harness.EVENTS_HINT)
                # Keys never raise signals: Ctrl+C, Ctrl+Z and Ctrl+\ are plain ignored keys.
                run.keys("C-c", "C-z", "C-\\", "Tab", "Right")
                run.wait(lambda s: s.text(25) == harness.FIELD_HINT and s.at(10, 41).ch == "*",
                         "the Colour field working after the control keys")
                os.kill(run.program_pid(), sig)
                status = run.wait_status()
                self.assertIn(status, ("signal %d" % sig, "exit %d" % (128 + sig)))
                self.assert_terminal_sane(run)
                self.assertEqual(run.screen().text(4, 11, 69), harness.SETUP_DIALOG_TEMPLATE[1],
                                 "the screen's contents stay")
                self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF, "nothing saved")
                self.assertIsNone(run.handover(), "the main program is not started")
                run.close()

    def test_hang_up_ends_at_once_without_saving(self):
        cases = [
            # where the user is, record present, keys, what shows once there
            ("Save box after a change", True, ["Tab", "Right", "Tab", "Tab"],
             (25, 1, harness.ACTION_HINT)),
            ("help window", True, ["F1"], (25, 1, harness.HELP_HINT)),
        ]
        for name, record, keys, (row, column, text) in cases:
            with self.subTest(name):
                run = Run(self, ovl=harness.VALID_OVL if record else None)
                run.start()
                if record:
                    run.wait_text(25, 1, harness.EVENTS_HINT)
                run.keys(*keys)
                run.wait_text(row, column, text)
                run.tmux("kill-server")  # the terminal goes away
                self.assertIn(run.wait_status(), ("exit 129", "signal 1"))
                self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF, "nothing saved")
                self.assertIsNone(run.handover(), "the main program is not started")
                run.close()

    def test_hang_up_at_the_error_report(self):
        # The report's key wait is no exception: a terminal gone means exit code 129.
        run = Run(self, ovl=None)
        run.start()
        run.wait_text(13, 1, "Hit any key to return to system")
        run.tmux("kill-server")
        self.assertIn(run.wait_status(), ("exit 129", "signal 1"),
                      "a hang-up ends the program with 129, at the report as everywhere")
        self.assertIsNone(run.handover())


if __name__ == "__main__":
    harness.main()
