"""What the program asks the terminal, and what the answers do: the real program on a
pseudo-terminal of its own, with a terminal at the far end of a line that delays every byte
each way (a relay, as over a slow ssh link), answering as real terminals answer.

- a late answer never reaches the main program: the end takes it out of the input, and keys
  typed after it stay for the main program;
- xterm reached over ssh (TERM=xterm and nothing announced) is painted again in the 256
  colours once it has said who it is, within one round trip;
- inside GNU screen the cursor is given back as the terminal behind screen had it;
- the Linux console is drawn in UTF-8 in the C locale too, with its own cursor sequence.
"""
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from ptyrun import start_on_pty, wait_exit, work_folder
from vtmodel import Terminal

ESC_KEY = b"\x1b"
MAIN_PROGRAM_WAIT = "20"  # tenths of a second the stand-in waits for input

# The stand-in main program: records every byte the terminal holds for it, until nothing
# comes for two seconds.
STANDIN = """#!/bin/sh
stty raw -echo min 0 time %s
cat > received
stty sane
echo done > finished
""" % MAIN_PROGRAM_WAIT

# What xterm 379 answers (as it answered in the emulator matrix), question by question.
XTERM_ANSWERS = [
    (b"\x1bP$q q\x1b\\", b"\x1bP1$r2 q\x1b\\"),
    (b"\x1b[>c", b"\x1b[>41;379;0c"),
    (b"\x1b[>0q", b"\x1bP>|XTerm(379)\x1b\\"),
    (b"\x1b[c", b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"),
]
# The Linux console in its UTF-8 mode: the probe's place and its attributes.
LINUX_ANSWERS = [
    (b"\x1b[6n", b"\x1b[2;2R"),
    (b"\x1b[c", b"\x1b[?6c"),
]


class FarTerminal:
    """The program on a pseudo-terminal, and a terminal `delay` seconds away each way. The
    terminal answers each question of `answers` once, in order, as it sees it, and records
    what arrives with the time it arrives."""

    def __init__(self, testcase, env, answers, delay, work=None):
        self.testcase = testcase
        self.work = work or work_folder(testcase)
        self.pid, self.master, slave, _ = start_on_pty(self.work, env)
        os.close(slave)  # the program's end then shows as the end of its output
        self.status = None
        self.output_ended = False
        testcase.addCleanup(self.close)
        os.set_blocking(self.master, False)
        self.delay = delay
        self.answers = list(answers)
        self.to_program = []    # (when it arrives, bytes), in order
        self.to_terminal = []
        self.arrived = []       # (when, bytes) as the terminal received them
        self.seen = b""         # everything the terminal received
        self.answered_at = None

    def close(self):
        if self.status is None and wait_exit(self.pid, 0) is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)

    def type(self, data):
        """Keys pressed at the terminal: they reach the program one delay later."""
        self.to_program.append((time.monotonic() + self.delay, data))

    def run_until(self, condition, timeout=harness.WAIT_SECONDS):
        """Moves bytes along the line until `condition()` holds."""
        deadline = time.monotonic() + timeout
        while not condition():
            now = time.monotonic()
            if now > deadline:
                self.testcase.fail("never happened; the terminal saw: %r" % self.seen[-300:])
            while self.to_program and self.to_program[0][0] <= now:
                try:
                    os.write(self.master, self.to_program.pop(0)[1])
                except OSError:
                    pass
            while self.to_terminal and self.to_terminal[0][0] <= now:
                self.receive(self.to_terminal.pop(0)[1], now)
            select.select([self.master], [], [], 0.005)
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                data = b""
            except OSError:  # nobody has the terminal open any more
                data = b""
                self.output_ended = True
            if data:
                self.to_terminal.append((time.monotonic() + self.delay, data))

    def run_for(self, seconds):
        end = time.monotonic() + seconds
        self.run_until(lambda: time.monotonic() >= end)

    def receive(self, data, now):
        self.arrived.append((now, data))
        self.seen += data
        while self.answers and self.answers[0][0] in self.seen:
            question, answer = self.answers.pop(0)
            self.answered_at = now
            self.type(answer)

    def has_ended(self):
        """Whether the program (and whatever it handed over to) has ended and all its output
        has reached the terminal."""
        if self.status is None:
            self.status = wait_exit(self.pid, 0)
        return self.status is not None and self.output_ended and not self.to_terminal

    def when(self, part):
        """When the terminal received the bytes that complete the first `part`."""
        total = b""
        for at, data in self.arrived:
            total += data
            if part in total:
                return at
        return None


class LateAnswerTest(unittest.TestCase):
    """Esc typed before the first picture has even arrived: the program has ended before the
    terminal's answers come back, and the main program must not read them."""

    def test_a_late_answer_never_reaches_the_main_program(self):
        for delay in (0.05, 0.2):
            with self.subTest(delay=delay):
                work = work_folder(self)
                path = os.path.join(work, "NUVA.EXE")
                with open(path, "w") as f:
                    f.write(STANDIN)
                os.chmod(path, 0o755)
                far = FarTerminal(self, {"TERM": "xterm"}, XTERM_ANSWERS, delay, work)
                far.type(ESC_KEY)
                # The end is on the screen first: the cursor shown again where the picture has it.
                far.run_until(lambda: re.search(rb"\x18[^\x18]*\x1b\[\?25h\x1b\[\d+;\d+H$", far.seen))
                far.run_for(2 * delay + 0.1)            # every answer on its way back
                far.type(b"ls\r")                     # typed for the main program, after the answers
                far.run_until(far.has_ended, timeout=10)
                with open(os.path.join(work, "received"), "rb") as f:
                    received = f.read()
                self.assertEqual(received, b"ls\r", "the main program read only the keys typed for it")


class ColoursTest(unittest.TestCase):

    def test_xterm_over_ssh_is_painted_again_in_the_256_colours_within_one_round_trip(self):
        delay = 0.1
        far = FarTerminal(self, {"TERM": "xterm"}, XTERM_ANSWERS, delay)
        far.run_until(lambda: b"38;5;" in far.seen and b"(Up, Down)" in far.seen[far.seen.rfind(b"38;5;"):])
        first = far.when(b"\x1b[2J")
        again = far.when(b"38;5;")
        self.assertRegex(far.seen[:far.seen.find(b"38;5;")], rb"\x1b\[;3\d;4\dm", "the ANSI colours first")
        # The first picture came with the questions; the answers took one delay back, the new
        # picture one delay forth.
        self.assertLess(again - first, 2 * delay + 0.25,
                        "the picture in the ANSI colours stood %.3f s" % (again - first))
        screen = Terminal()
        screen.feed(far.seen)
        self.assertEqual(screen.unknown, {})
        far.type(ESC_KEY)
        far.run_until(far.has_ended)
        self.assertIn(b"\x1b[2 q", far.seen[far.seen.rfind(b"\x18"):], "the cursor's style given back")

    def test_without_an_answer_the_ansi_colours_stay(self):
        far = FarTerminal(self, {"TERM": "xterm"}, [], 0.0)
        far.run_until(lambda: b"(Up, Down)" in far.seen)
        far.type(ESC_KEY)
        far.run_until(far.has_ended)
        self.assertNotIn(b";5;", far.seen)
        self.assertRegex(far.seen, rb"\x1b\[;3\d;4\dm", "the ANSI colours")


class LinuxConsoleTest(unittest.TestCase):

    def test_the_linux_console_is_drawn_in_utf8_and_its_cursor_in_its_own_sequences(self):
        for locale in ("C", "C.UTF-8"):
            with self.subTest(locale=locale):
                far = FarTerminal(self, {"TERM": "linux", "LANG": locale, "LC_ALL": locale}, LINUX_ANSWERS, 0.0)
                far.run_until(lambda: b"(Up, Down)" in far.seen)
                far.run_for(0.2)
                far.type(ESC_KEY)
                far.run_until(far.has_ended)
                picture = far.seen[:far.seen.rfind(b"\x18")]
                end = far.seen[far.seen.rfind(b"\x18"):]
                self.assertNotIn(b"\x1b(0", far.seen, "the console ignores the line-drawing set in UTF-8")
                self.assertIn("═".encode(), picture)
                self.assertIn("▒".encode(), picture)
                self.assertIn(b"\x1b[?2c", picture, "the PC's underline in the console's own sequence")
                self.assertNotIn(b" q", far.seen, "no sequence the console does not know")
                self.assertIn(b"\x1b[?0c", end, "the console's default cursor at the end")


SCREEN_INNER = """#!/bin/sh
cd "$1"
"$2"
printf 'PROGRAM-ENDED'
sleep 0.3
"""


class GnuScreenTest(unittest.TestCase):
    """The program inside GNU screen, inside a terminal that answers as xterm: screen answers
    nothing of the cursor, and passes DECSCUSR on."""

    def test_inside_screen_the_cursor_is_given_back_as_the_terminal_behind_had_it(self):
        if shutil.which("screen") is None:
            harness.cannot_run(self, "GNU screen is not installed (tools/install-missing tests installs it)")
        work = work_folder(self)
        base = tempfile.mkdtemp(prefix="nuva-screen-")
        self.addCleanup(shutil.rmtree, base, True)
        inner = os.path.join(base, "inner.sh")
        with open(inner, "w") as f:
            f.write(SCREEN_INNER)
        os.chmod(inner, 0o755)
        env = {k: v for k, v in os.environ.items() if k not in ("STY", "TMUX", "TMUX_PANE", "SCREENDIR")}
        env.update(TERM="xterm", SCREENDIR=os.path.join(base, "sockets"), HOME=base, SHELL="/bin/sh",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        os.mkdir(env["SCREENDIR"], 0o700)
        import pty as ptymodule
        pid, master = ptymodule.fork()
        if pid == 0:
            try:
                os.execvpe("screen", ["screen", "-q", "-S", "nuva-test", inner, work, harness.binary_path()], env)
            finally:
                os._exit(127)
        self.addCleanup(self.end_screen, pid, master)
        import fcntl
        import struct
        import termios
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 26, 80, 0, 0))
        os.set_blocking(master, False)
        seen = b""
        answers = [XTERM_ANSWERS[0], XTERM_ANSWERS[-1]]  # screen passes on only these
        deadline = time.monotonic() + harness.WAIT_SECONDS
        pressed = False
        started = time.monotonic()
        while b"PROGRAM-ENDED" not in seen:
            self.assertLess(time.monotonic(), deadline, "screen showed: %r" % seen[-300:])
            select.select([master], [], [], 0.02)
            try:
                seen += os.read(master, 65536)
            except (BlockingIOError, OSError):
                pass
            while answers and answers[0][0] in seen:
                os.write(master, answers.pop(0)[1])
            if not pressed and b"(Up, Down)" in seen and time.monotonic() > started + 1:
                # Shift+Tab to the Cancel box and Enter: screen holds a lone Esc back while
                # mouse reporting is on.
                os.write(master, b"\x1b[Z")
                time.sleep(0.2)
                os.write(master, b"\r")
                pressed = True
        during = seen[:seen.index(b"PROGRAM-ENDED")]
        styles = re.findall(rb"\x1b\[(\d) q", during)
        self.assertTrue(styles, "the program set the cursor's shape: %r" % during[-400:])
        self.assertEqual(styles[-1], b"2", "the cursor after the program, as xterm had it: %r" % styles)

    def end_screen(self, pid, master):
        try:
            if wait_exit(pid, 5) is None:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        except ChildProcessError:
            pass
        os.close(master)


if __name__ == "__main__":
    harness.main()
