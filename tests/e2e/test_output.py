"""What goes out to the terminal: the first screen in one write, a key's update with only
the cells it changed, and nothing at all for a key that changes nothing."""
import os
import re
import signal
import time
import unittest

import harness
from ptyrun import read_for, start_on_pty, wait_exit, work_folder
from vtmodel import Terminal

F1 = b"\x1bOP"
UP = b"\x1b[A"
DOWN = b"\x1b[B"
RIGHT = b"\x1b[C"
TAB = b"\t"


def sanitized():
    """Whether the program is built with AddressSanitizer, whose runtime makes writes of its own."""
    with open(harness.binary_path(), "rb") as f:
        return b"__asan_init" in f.read()


def writes_so_far(pid):
    """The write system calls the process has made, as the process table counts them."""
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("syscw:"):
                return int(line.split()[1])
    raise AssertionError("no write count for %d" % pid)


class OutputTest(unittest.TestCase):

    def setUp(self):
        if not os.path.exists("/proc/self/io"):
            harness.cannot_run(self, "no write counts in /proc here")
        # The sanitizers' runtime makes writes of its own (probes of memory through a pipe),
        # so there the bytes are checked and the counts of writes only in the plain build.
        self.counts_writes = not sanitized()
        self.pid, self.master, self.slave, _ = start_on_pty(work_folder(self))
        self.addCleanup(self.stop)

    def stop(self):
        if wait_exit(self.pid, 0) is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.slave)

    def assertWrites(self, got, expected, message=None):
        if self.counts_writes:
            self.assertEqual(got, expected, message)

    def key(self, data):
        """Types `data` and returns (bytes sent, writes made) until the program waits again."""
        before = writes_so_far(self.pid)
        os.write(self.master, data)
        out = read_for(self.master, 0.25)
        return out, writes_so_far(self.pid) - before

    def test_the_first_screen_goes_out_in_one_write(self):
        first = read_for(self.master, 0.5)
        self.assertIn("Running".encode(), first)
        self.assertWrites(writes_so_far(self.pid), 1, "one write for the whole first screen")
        self.assertLess(len(first), 5000, "each cell once: %d bytes" % len(first))
        picture = harness.setup_screen("1")  # the demo settings: Scheme 1
        shades = sum(1 for row in range(1, 26) for column in range(1, 81)
                     if picture.at(row, column).ch == harness.SHADE)
        self.assertEqual(first.count(harness.SHADE.encode()), shades,
                         "every shade cell of the picture once, none of the backdrop it covers")

    def test_a_key_sends_only_what_it_changed(self):
        read_for(self.master, 0.5)
        out, writes = self.key(TAB)  # to the Colour field: row 25's hint line changes
        self.assertWrites(writes, 1)
        out, writes = self.key(RIGHT)  # the asterisk moves from one slot to the next
        self.assertWrites(writes, 1)
        self.assertLess(len(out), 40, repr(out))
        self.assertEqual(out.count(b"*"), 1, repr(out))

    def test_the_help_window_sends_only_the_rows_that_changed(self):
        read_for(self.master, 0.5)
        out, writes = self.key(F1)
        self.assertWrites(writes, 1, "the window in one write")
        out, writes = self.key(UP)  # already at the top: nothing changes
        self.assertEqual(out, b"", "a key that changes nothing sends nothing")
        self.assertWrites(writes, 0)
        out, writes = self.key(DOWN)
        self.assertWrites(writes, 1)
        self.assertLess(len(out), 12 * 44, "at most the twelve text rows")


class ColourModesTest(unittest.TestCase):
    """The same first screen in each colour mode the environment chooses; only the form of
    the colours differs."""

    MODES = [
        # environment, the form each colour setting takes, the forms that must not appear
        ({"TERM": "xterm"}, rb"\x1b\[;[39][0-7];4[0-7](;5)?m", (b"38;5;", b"38;2;")),
        ({"TERM": "linux"}, rb"\x1b\[;[39][0-7];4[0-7](;5)?m", (b"38;5;", b"38;2;")),
        ({"TERM": "xterm-256color"}, rb"\x1b\[;38;5;\d+;48;5;\d+m", (b"38;2;",)),
        ({"TERM": "xterm", "XTERM_VERSION": "XTerm(379)"}, rb"\x1b\[;38;5;\d+;48;5;\d+m", (b"38;2;",)),
        ({"TERM": "xterm-256color", "COLORTERM": "truecolor"},
         rb"\x1b\[;38;2;\d+;\d+;\d+;48;2;\d+;\d+;\d+m", (b"38;5;",)),
    ]

    def test_each_mode_shows_the_same_picture(self):
        for env, form, absent in self.MODES:
            with self.subTest(env=env):
                pid, master, slave, _ = start_on_pty(work_folder(self), env)
                try:
                    first = read_for(master, 0.5)
                finally:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    os.close(master)
                    os.close(slave)
                settings = re.findall(rb"\x1b\[;[0-9;]*m", first)
                self.assertGreater(len(settings), 5, repr(first[:200]))
                for sgr in settings:
                    self.assertRegex(sgr, form)
                for other in absent:
                    self.assertNotIn(other, first)
                term = Terminal()
                term.feed(first)
                found = harness.differences(term.screen(), harness.setup_screen("1"))
                self.assertEqual(found, [], "\n".join(found))


if __name__ == "__main__":
    harness.main()
