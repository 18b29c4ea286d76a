"""Stop and continue from outside: SIGTSTP stops the program with the terminal put back
as it was found; SIGCONT brings back raw mode and repaints the whole screen."""
import os
import signal
import termios
import unittest

import harness
from harness import Run


def terminal_modes(tty):
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        return repr(termios.tcgetattr(fd)).encode()
    finally:
        os.close(fd)


class SuspendTest(unittest.TestCase):

    def test_stop_scribble_continue(self):
        run = Run(self)
        run.start()
        start = harness.setup_screen("1")
        run.wait_picture(start, what="the start-up screen")
        pid = run.program_pid()
        tty = run.pane("#{pane_tty}")
        self.assertNotEqual(terminal_modes(tty), run.modes("before"), "raw mode while running")

        os.kill(pid, signal.SIGTSTP)
        harness.wait_until(lambda: harness.process_state(pid) == "T", "the program stopped", self)
        self.assertEqual(terminal_modes(tty), run.modes("before"), "modes put back while stopped")
        self.assertEqual(run.pane("#{cursor_flag}"), "1", "cursor shown while stopped")
        self.assertEqual(run.pane("#{wrap_flag}"), "1", "auto-wrap on while stopped")

        # Something else writes over the screen meanwhile.
        fd = os.open(tty, os.O_WRONLY | os.O_NOCTTY)
        try:
            os.write(fd, b"\x1b[0m\x1b[2J\x1b[H" + b"garbage garbage\r\n" * 30 + b"\x1b[41m junk")
        finally:
            os.close(fd)
        run.wait(lambda s: "garbage" in s.text(1) and s.text(4, 36, 44) != "S E T U P",
                 "the scribbled screen")

        os.kill(pid, signal.SIGCONT)
        run.wait_picture(start, what="the whole screen repainted after SIGCONT")
        self.assertNotEqual(terminal_modes(tty), run.modes("before"), "raw mode again")
        run.keys("Tab")  # still working
        run.wait_text(25, 1, harness.FIELD_HINT)
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.modes("after"), run.modes("before"))


if __name__ == "__main__":
    harness.main()
