"""A terminal that stops reading (a stalled link, a paused emulator, a full pseudo-terminal)
blocks every write of the program; an ending signal still ends it within a second, with the
terminal's modes put back, and a hang-up still gives exit code 129."""
import fcntl
import os
import pty
import shutil
import signal
import struct
import tempfile
import termios
import time
import unittest

import harness

F1 = b"\x1bOP"
DOWN = b"\x1b[B"
UP = b"\x1b[A"


def start_on_pty(work):
    """The real program on a new pseudo-terminal of 80x25 that is its controlling terminal."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    before = termios.tcgetattr(slave)
    binary = harness.binary_path()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            os.chdir(work)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
            os.execve(binary, [binary], env)
        finally:
            os._exit(127)
    return pid, master, slave, before


def read_for(master, seconds):
    out = b""
    end = time.monotonic() + seconds
    os.set_blocking(master, False)
    while time.monotonic() < end:
        try:
            out += os.read(master, 65536)
        except BlockingIOError:
            time.sleep(0.01)
    return out


def current_system_call(pid):
    """The system call the process sleeps in, where the process table tells (x86-64)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            number = f.read().split()[0]
    except (OSError, IndexError):
        return None
    return {"1": "write", "7": "poll", "0": "read"}.get(number, number)


def wait_exit(pid, timeout):
    """The child's wait status once it has ended, or None while it runs."""
    end = time.monotonic() + timeout
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return status
        if time.monotonic() >= end:
            return None
        time.sleep(0.005)


class StalledTerminalTest(unittest.TestCase):

    def test_ending_signals_while_the_terminal_reads_nothing(self):
        for name, sig, expected in [("SIGTERM", signal.SIGTERM, ("signal", signal.SIGTERM)),
                                    ("SIGINT", signal.SIGINT, ("signal", signal.SIGINT)),
                                    ("SIGHUP", signal.SIGHUP, ("exit", 129))]:
            with self.subTest(name):
                work = tempfile.mkdtemp(prefix="nuva-stall-")
                self.addCleanup(shutil.rmtree, work, True)
                with open(os.path.join(work, "rwc.ovl"), "wb") as f:
                    f.write(harness.VALID_OVL)
                with open(os.path.join(work, "rwc.cnf"), "wb") as f:
                    f.write(harness.VALID_CNF)
                pid, master, slave, before = start_on_pty(work)
                status = None
                try:
                    self.assertIn(b"Running", read_for(master, 0.5), "the first screen")
                    # The help window scrolls on every key and redraws its lines; nobody reads
                    # them, so the pseudo-terminal fills up and the program's write blocks.
                    os.write(master, F1)
                    for _ in range(400):
                        os.write(master, DOWN if _ % 230 < 115 else UP)
                    time.sleep(0.5)
                    self.assertIsNone(wait_exit(pid, 0), "still running, blocked in a write")
                    self.assertIn(current_system_call(pid), ("write", None), "blocked in a write")
                    sent = time.monotonic()
                    os.kill(pid, sig)
                    status = wait_exit(pid, 3.0)
                    took = time.monotonic() - sent
                    self.assertIsNotNone(status, "%s did not end a program blocked in a write" % name)
                    self.assertLess(took, 1.0)
                    if expected[0] == "signal":
                        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == expected[1],
                                        "status %r" % status)
                    else:
                        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == expected[1],
                                        "status %r" % status)
                    self.assertEqual(termios.tcgetattr(slave), before, "the modes are put back")
                finally:
                    if status is None and wait_exit(pid, 0) is None:
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                    os.close(master)
                    os.close(slave)


if __name__ == "__main__":
    harness.main()
