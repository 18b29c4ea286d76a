"""What a terminal sends that is not the user's keys never acts on the dialog, and never costs
the keyboard: a string ends where terminals end it (so an Esc after Alt+] still leaves), a
string or paste however long is dropped to its end, and a flood of input costs no memory."""
import os
import select
import signal
import threading
import time
import unittest

import harness
from ptyrun import start_on_pty, wait_exit, work_folder

ESC = b"\x1b"
TAB = b"\t"
RIGHT = b"\x1b[C"
ENTER = b"\r"
SCHEME_2 = b'"1","2","3","2","1"\r\n'  # what Tab Right Tab Tab Enter saves from the valid settings
INTRODUCERS = {"OSC": b"\x1b]", "DCS": b"\x1bP", "SOS": b"\x1bX", "PM": b"\x1b^", "APC": b"\x1b_"}


class Program:
    """The program on a pseudo-terminal whose output is read all the time, as a terminal reads
    it, so that nothing the test writes waits on the program's writes."""

    def __init__(self, testcase):
        self.work = work_folder(testcase)
        main_program = os.path.join(self.work, "NUVA.EXE")  # a stand-in that ends at once
        with open(main_program, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(main_program, 0o755)
        self.pid, self.master, self.slave, _ = start_on_pty(self.work)
        self.output = bytearray()
        self.lock = threading.Lock()
        self.stopped = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        testcase.addCleanup(self.close)
        self.testcase = testcase
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while b"Running" not in self.seen() and time.monotonic() < deadline:
            time.sleep(harness.POLL_SECONDS)
        testcase.assertIn(b"Running", self.seen(), "the first screen")

    def _read(self):
        while not self.stopped:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            with self.lock:
                self.output += data[-4096:]  # only the last picture matters here
                del self.output[:-65536]

    def seen(self):
        with self.lock:
            return bytes(self.output)

    def write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.master, view):]

    def settings(self):
        with open(os.path.join(self.work, "rwc.cnf"), "rb") as f:
            return f.read()

    def peak_memory_kib(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        self.testcase.fail("no VmHWM in /proc/%d/status" % self.pid)

    def close(self):
        self.stopped = True
        self.reader.join()
        try:
            if wait_exit(self.pid, 0) is None:
                os.kill(self.pid, signal.SIGKILL)
                wait_exit(self.pid, 5)
        except ChildProcessError:
            pass  # ended and reaped already
        os.close(self.master)
        os.close(self.slave)

    def assert_ends(self, what, timeout=harness.WAIT_SECONDS):
        status = wait_exit(self.pid, timeout)
        self.testcase.assertIsNotNone(status, "the program did not end: %s" % what)
        self.testcase.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, "status %r" % status)


class StringsTest(unittest.TestCase):

    def test_an_esc_after_an_alt_key_that_begins_a_string_leaves(self):
        # Alt+], Alt+Shift+P and the like, sent as an Esc before the key, begin a string; keys
        # typed into it are lost, but the first Esc ends it and, alone, is the Esc key.
        for name, introducer in INTRODUCERS.items():
            with self.subTest(name):
                program = Program(self)
                program.write(introducer)
                time.sleep(0.1)
                program.write(TAB + TAB)
                time.sleep(0.1)
                program.write(ESC)
                program.assert_ends("Esc after %r" % introducer)
                self.assertEqual(program.settings(), harness.VALID_CNF)

    def test_can_cancels_a_string_and_does_nothing_else(self):
        # (SUB, Ctrl+Z, never comes through: the terminal's suspend character is a signal.)
        program = Program(self)
        program.write(b"\x1b]52;c;aGVsbG8=\x18")
        time.sleep(0.1)
        program.write(TAB + RIGHT + TAB + TAB + ENTER)
        program.assert_ends("the keys after the cancelled string save")
        self.assertEqual(program.settings(), SCHEME_2)

    def test_nothing_of_a_long_string_or_paste_is_a_key(self):
        cases = [
            # Down twice at its end: Running would step from 1 to 3, and Tab be refused
            ("an OSC 52 of 5000 bytes", b"\x1b]52;c;" + b"A" * 4991 + b"PP" + b"\a"),
            ("a DCS of 5000 bytes", b"\x1bP" + b"q" * 4996 + b"PP" + b"\x1b\\"),
            ("a paste of 1 MiB with keys in it",
             b"\x1b[200~" + b"z" * (1 << 20) + TAB + RIGHT + TAB + TAB + ENTER + b"\x1b[201~"),
        ]
        for what, report in cases:
            with self.subTest(what):
                program = Program(self)
                program.write(report)
                time.sleep(0.2)
                program.write(TAB + TAB + TAB + ENTER)  # Save, with the settings as they were
                program.assert_ends("Save after %s" % what)
                self.assertEqual(program.settings(), harness.VALID_CNF)


class FloodTest(unittest.TestCase):

    def test_a_flood_of_input_costs_no_memory_and_the_dialog_answers(self):
        program = Program(self)
        idle = program.peak_memory_kib()
        keys = TAB + RIGHT + b"x\x1b[<0;40;19M\x1b[<0;40;19mK"  # keys and clicks, no save
        program.write(keys * ((8 << 20) // len(keys)))  # 8 MiB, as fast as the terminal takes it
        time.sleep(0.2)
        grown = program.peak_memory_kib() - idle
        self.assertLess(grown, 1024, "peak resident memory grew by %d KiB over %d KiB idle" % (grown, idle))
        program.write(ESC)
        program.assert_ends("Esc after the flood", timeout=10)
        self.assertEqual(program.settings(), harness.VALID_CNF)


if __name__ == "__main__":
    harness.main()
