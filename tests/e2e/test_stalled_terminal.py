"""A terminal that stops reading (a stalled link, a paused emulator, a full pseudo-terminal)
blocks every write of the program; an ending signal still ends it within a second, with the
terminal's modes put back, and a hang-up still gives exit code 129."""
import os
import signal
import termios
import time
import unittest

import harness
from ptyrun import current_system_call, read_for, start_on_pty, wait_exit, work_folder

F1 = b"\x1bOP"
DOWN = b"\x1b[B"
UP = b"\x1b[A"


def release(pid, master, slave):
    """Ends the child if it still runs, and closes its pseudo-terminal."""
    try:
        if os.waitpid(pid, os.WNOHANG)[0] == 0:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    except ChildProcessError:
        pass  # ended and reaped already
    os.close(master)
    os.close(slave)


class StalledTerminalTest(unittest.TestCase):

    def assert_ends_at_once(self, pid, slave, before, sig, expected):
        """Sends `sig` and checks the program ends within a second as `expected` says
        (("signal", n) or ("exit", code)) with the terminal's modes put back."""
        sent = time.monotonic()
        os.kill(pid, sig)
        status = wait_exit(pid, 3.0)
        took = time.monotonic() - sent
        self.assertIsNotNone(status, "%s did not end a program blocked in a write" % sig.name)
        self.assertLess(took, 1.0)
        if expected[0] == "signal":
            self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == expected[1], "status %r" % status)
        else:
            self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == expected[1], "status %r" % status)
        self.assertEqual(termios.tcgetattr(slave), before, "the modes are put back")

    def test_ending_signals_while_the_terminal_reads_nothing(self):
        for name, sig, expected in [("SIGTERM", signal.SIGTERM, ("signal", signal.SIGTERM)),
                                    ("SIGINT", signal.SIGINT, ("signal", signal.SIGINT)),
                                    ("SIGHUP", signal.SIGHUP, ("exit", 129))]:
            with self.subTest(name):
                pid, master, slave, before = start_on_pty(work_folder(self))
                self.addCleanup(release, pid, master, slave)
                self.assertIn(b"Running", read_for(master, 0.5), "the first screen")
                # The help window scrolls on every key and redraws its lines; nobody reads
                # them, so the pseudo-terminal fills up and the program's write blocks.
                os.write(master, F1)
                for _ in range(400):
                    os.write(master, DOWN if _ % 230 < 115 else UP)
                time.sleep(0.5)
                self.assertIsNone(wait_exit(pid, 0), "still running, blocked in a write")
                self.assertIn(current_system_call(pid), ("write", None), "blocked in a write")
                self.assert_ends_at_once(pid, slave, before, sig, expected)

    def test_hang_up_while_a_repaint_waits_on_the_terminal(self):
        # Each resize repaints the whole screen from inside the wait for a key; nobody reads,
        # so a repaint's write blocks there. A hang-up still ends the program at once.
        pid, master, slave, before = start_on_pty(work_folder(self))
        self.addCleanup(release, pid, master, slave)
        self.assertIn(b"Running", read_for(master, 0.5), "the first screen")
        deadline = time.monotonic() + 5.0
        while current_system_call(pid) != "write" and time.monotonic() < deadline:
            os.kill(pid, signal.SIGWINCH)
            time.sleep(0.02)
        time.sleep(0.2)
        self.assertEqual(current_system_call(pid), "write", "blocked in a repaint's write")
        self.assert_ends_at_once(pid, slave, before, signal.SIGHUP, ("exit", 129))

if __name__ == "__main__":
    harness.main()
