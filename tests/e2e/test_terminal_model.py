"""The terminal model the tests and the benchmark read screens with (tools/vtmodel.py):
colours in every form a terminal or tmux writes them come back as PC colour numbers, the
cursor, erases and character sets follow xterm, and the program's own byte stream, followed
by the model, shows the same picture as tmux shows."""
import fcntl
import os
import pty
import select
import shutil
import struct
import tempfile
import termios
import time
import unittest

import harness
from harness import Run
from vtmodel import PC_RGB, Terminal, parse_capture

BROWN_ON_BLUE = "\x1b[38;2;170;85;0;48;2;0;0;170m"


def shown(data):
    term = Terminal()
    term.feed(data.encode("utf-8") if isinstance(data, str) else data)
    return term


class ColoursTest(unittest.TestCase):

    CASES = [
        # SGR as sent, then "X": (ink, paper) of the X
        ("\x1b[0;30;44m", (0, 1)),
        ("\x1b[0;37;46;5m", (7 + harness.BLINK, 3)),
        ("\x1b[0;93;41m", (14, 4)),                       # bright ink 8-15 as 90-97
        ("\x1b[104m", (None, 9)),                         # a bright paper
        ("\x1b[36;45m\x1b[39;49m", (None, None)),         # back to the defaults
        ("\x1b[0;97;42;5m\x1b[25m", (15, 2)),             # blink off again
        (BROWN_ON_BLUE, (6, 1)),                          # 24-bit, semicolons
        ("\x1b[38:2::255:255:85m\x1b[48:2:170:0:170m", (14, 5)),  # 24-bit, colons
        ("\x1b[38;5;12;48;5;3m", (9, 6)),                 # 256-colour palette, first 16
        ("\x1b[;38;5;130;48;5;248m", (6, 7)),             # the cube's and ramp's PC colours
        ("\x1b[38:5:240;48:5:16m", (8, 0)),
        ("\x1b[38;2;1;2;3m\x1b[48;5;200m", (("rgb", 1, 2, 3), ("256", 200))),  # not PC colours
        ("\x1b[31;44m\x1b[m", (None, None)),              # empty SGR resets
    ]

    def test_each_form_of_colour(self):
        for sgr, want in self.CASES:
            with self.subTest(sgr=sgr):
                cell = shown(sgr + "X").screen().at(1, 1)
                self.assertEqual((cell.ch, cell.ink, cell.paper), ("X",) + want)

    def test_every_pc_colour_in_24_bits(self):
        for pc, rgb in enumerate(PC_RGB):
            r, g, b = rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF
            cell = shown("\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dmX" % (r, g, b, r, g, b)).screen().at(1, 1)
            self.assertEqual((cell.ink, cell.paper), (pc, pc), "PC colour %d as %06X" % (pc, rgb))

    def test_attributes_other_than_colour_are_kept_apart(self):
        cell = shown("\x1b[1;7;34mX").screen().at(1, 1)
        self.assertEqual((cell.ink, cell.attrs), (1, frozenset({"bold", "reverse"})))
        self.assertEqual(shown("\x1b[1;7mA\x1b[22;27mB").screen().at(1, 2).attrs, frozenset())


class CursorAndCellsTest(unittest.TestCase):

    def test_moves_erases_and_wrap(self):
        term = shown("\x1b[0;30;47m\x1b[2J"        # erase takes the current paper
                     "\x1b[25;79HAB"              # the last cell: the cursor stays on it
                     "\x1b[3;5H\x1b[0mxy\x1b[2D\x1b[K"  # erase to the end of row 3 from column 5
                     "\x1b[1;80HZW")              # auto-wrap carries W to row 2
        s = term.screen()
        self.assertEqual(s.at(10, 10)[:3], (" ", None, 7))
        self.assertEqual(s.text(25, 79, 80), "AB")
        self.assertEqual(s.at(3, 4).paper, 7)
        self.assertEqual([s.at(3, c)[:3] for c in (5, 6, 80)], [(" ", None, None)] * 3)
        self.assertEqual((s.at(1, 80).ch, s.at(2, 1).ch), ("Z", "W"))
        self.assertEqual(s.cursor, (2, 2))
        self.assertEqual(term.unknown, {})

    def test_auto_wrap_off_keeps_the_last_column(self):
        s = shown("\x1b[?7l\x1b[1;79HABC").screen()
        self.assertEqual((s.text(1, 79, 80), s.at(2, 1).ch), ("AC", " "))

    def test_cursor_visibility_and_key_mode(self):
        term = shown("\x1b[?25l\x1b[?1h\x1b[8;26H")
        self.assertEqual((term.screen().cursor, term.cursor_visible, term.app_cursor_keys),
                         ((8, 26), False, True))
        term.feed(b"\x1b[?25h\x1b[?1l")
        self.assertEqual((term.cursor_visible, term.app_cursor_keys), (True, False))

    def test_line_drawing_set_and_a_character_split_across_reads(self):
        term = shown("\x1b(0lqk\x1b(B")
        data = "x\u2592".encode()
        term.feed(data[:2])
        term.feed(data[2:])
        self.assertEqual(term.screen().text(1, 1, 5), "┌─┐x\u2592")


class CaptureTest(unittest.TestCase):

    def test_tmux_capture(self):
        # As capture-pane -e -N writes it: SGR carries from line to line, SO ... SI marks
        # line-drawing cells, a long line is cut and a short one filled with blanks.
        text = ("\x1b[38;2;170;85;0m\x1b[48;2;0;0;170mX\x1b[38;5;200mY\x1b[39m\x1b[49m\x0eq\x0f"
                + "\n\x1b[97;46m" + "a" * 85 + "\n\x1b[5mb\n")
        s = parse_capture(text, cursor=(2, 3), cursor_visible=True)
        self.assertEqual([s.at(1, c)[:3] for c in (1, 2, 3)],
                         [("X", 6, 1), ("Y", ("256", 200), 1), ("─", None, None)])
        self.assertEqual((s.text(2), s.at(2, 80)[:3]), ("a" * 80, ("a", 15, 3)))
        self.assertEqual((s.at(3, 1)[:3], s.at(3, 2)[:3]), (("b", 15 + harness.BLINK, 3), (" ", None, None)))
        self.assertEqual((len(s.rows), s.text(25), s.cursor, s.cursor_visible),
                         (25, " " * 80, (2, 3), True))


class ProgramStreamTest(unittest.TestCase):
    """The start-up screen, followed byte by byte from the program's own output, and as
    tmux shows it: the same picture either way, with and without 24-bit colour."""

    ENVIRONMENTS = [{}, {"COLORTERM": "truecolor"}]

    def folder(self):
        d = tempfile.mkdtemp(prefix="nuva-e2e-vt-")
        self.addCleanup(shutil.rmtree, d, True)
        for name, data in (("rwc.ovl", harness.VALID_OVL), ("rwc.cnf", harness.VALID_CNF)):
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        return d  # no main program: Esc then ends the program quietly

    def run_in_pty(self, extra_env):
        """Runs the program in an 80x25 pseudo-terminal until the model shows the start-up
        screen; returns the model, then leaves with Esc and checks the exit."""
        env = {"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}
        env.update(extra_env)
        folder, binary = self.folder(), harness.binary_path()
        pid, master = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(folder)
                os.execve(binary, [binary], env)
            finally:
                os._exit(127)
        term = Terminal()
        expected = harness.setup_screen("1")
        try:
            deadline = time.monotonic() + harness.WAIT_SECONDS
            while harness.differences(term.screen(), expected) and time.monotonic() < deadline:
                if select.select([master], [], [], harness.POLL_SECONDS)[0]:
                    term.feed(os.read(master, 65536))
            os.write(master, b"\x1b")
            deadline = time.monotonic() + harness.WAIT_SECONDS
            status = None
            while status is None and time.monotonic() < deadline:
                # Read on, so that the program is never blocked writing its last bytes.
                if select.select([master], [], [], harness.POLL_SECONDS)[0]:
                    try:
                        os.read(master, 65536)
                    except OSError:  # the other side is closed once the program has ended
                        pass
                done, code = os.waitpid(pid, os.WNOHANG)
                if done:
                    status, pid = os.waitstatus_to_exitcode(code), None
            self.assertEqual(status, 0, "Esc ends the program with exit code 0")
        finally:
            if pid:
                harness.kill_quietly(pid, 9)
                os.waitpid(pid, 0)
            os.close(master)
        return term

    def test_the_byte_stream_shows_the_start_up_screen(self):
        for extra in self.ENVIRONMENTS:
            with self.subTest(env=extra):
                term = self.run_in_pty(extra)
                s = term.screen()
                self.assertEqual(harness.differences(s, harness.setup_screen("1")), [], s.dump())
                self.assertEqual((s.cursor, s.cursor_visible), ((8, 26), True))
                self.assertEqual(term.unknown, {}, "sequences the model does not follow")

    def test_tmux_shows_the_start_up_screen(self):
        for extra in self.ENVIRONMENTS:
            with self.subTest(env=extra):
                run = Run(self)
                run.start(env=extra)
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                run.close()


if __name__ == "__main__":
    harness.main()
