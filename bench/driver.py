#!/usr/bin/env python3
"""Benchmark driver: runs nuvasetup, Debian's dialog and the floor (bench/floor.c, our
first picture in one write) side by side in 80x25 pseudo-terminals and prints start-up
time (also behind a 9600 baud line), peak memory, idle processor time, key latency,
Esc-to-exit time and the bytes each sends to the terminal.

Only the standard library and the terminal model in tools/vtmodel.py are used.
bench/run builds the programs and calls this; bench/README.md explains every figure.
"""

import argparse
import fcntl
import hashlib
import json
import os
import platform
import re
import select
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from vtmodel import ANSI_TO_PC, BLINK, COLUMNS, PC_256, PC_RGB, ROWS, SGR_ATTRS, Terminal  # noqa: E402

START_QUIET = 0.050  # the first screen is complete when output stops for this long
KEY_QUIET = 0.020    # a key's update is complete when output stops for this long
SLOW_LINE = 960      # bytes a second: a 9600 baud serial line (start bit, 8 bits, stop bit)
LINE_FIFO = 16       # bytes the far end takes at once, as a UART's receive buffer
START_LIMIT = 5.0    # give up on a first screen after this long
KEY_LIMIT = 1.0      # give up on a key's update after this long
EXIT_LIMIT = 5.0     # give up waiting for an exit after this long

# The data files of the temp folder nuvasetup runs in.
STARTUP_RECORD = b'"NUVA","1.0","Runner",42,"km",7\r\n'
SETTINGS_LINE = b'"1","2","3","1","1"\r\n'
MAIN_PROGRAM = b"#!/bin/sh\nexit 0\n"

# The questions a terminal answers, each with the answer xterm 380 gives, at once. Every real
# terminal answers the primary device attributes (DA1), so the pseudo-terminal always does;
# the others only when it plays the answering terminal.
DA1 = (re.compile(rb"\x1b\[0?c"), b"\x1b[?62;22c")
ANSWERING_ONLY = [
    (re.compile(rb"\x1b\[>0?c"), b"\x1b[>41;380;0c"),            # secondary DA
    (re.compile(rb"\x1b\[>0?q"), b"\x1bP>|XTerm(380)\x1b\\"),   # XTVERSION
    (re.compile(rb"\x1bP\$q q\x1b\\"), b"\x1bP1$r2 q\x1b\\"),  # DECRQSS: the cursor's style, steady block
]
QUESTION_TAIL = 8  # the longest question, less one byte: what of a read may end in the next

PEER_ARGS = ["--checklist", "text", "20", "60", "3",
             "a", "Running", "on", "b", "Walking", "on", "c", "Cycling", "on"]

# The colour modes and the environment that chooses each: TERM=xterm alone keeps the 16
# ANSI colours (the main figures are taken so), a TERM of 256 colours the cube's nearest,
# COLORTERM the PC's own 24-bit values.
COLOUR_MODES = {
    "ANSI": {},
    "256": {"TERM": "xterm-256color"},
    "24-bit": {"TERM": "xterm-256color", "COLORTERM": "truecolor"},
}
# Colour field of nuvasetup: row 10, slots of Scheme 1, Scheme 2, Mono.
COLOUR_ROW, COLOUR_SLOTS = 10, (26, 41, 56)

# ============================================================================
# Running a program in a pseudo-terminal
# ============================================================================

def now():
    return time.perf_counter()


class Session:
    """One program in its own 80x25 pseudo-terminal, with a Terminal model of its output."""

    def __init__(self, argv, cwd, colours=None, answering=False):
        self.term = Terminal()
        self.questions = [DA1] + (ANSWERING_ONLY if answering else [])
        self.question_tail = b""  # the end of the last read, where a question may begin
        self.answered = 0         # questions answered
        self.log = []           # (time, bytes) of every read
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        slave_name = os.ttyname(slave)
        env = {"TERM": "xterm", "LANG": "C.UTF-8", "PATH": "/usr/local/bin:/usr/bin:/bin",
               "HOME": cwd}
        env.update(COLOUR_MODES[colours or "ANSI"])
        # posix_spawn (a vfork in the C library), not fork: copying the driver's page
        # tables would cost more than the floor's whole start. The child becomes a session
        # leader, and opening the terminal then makes it its controlling terminal. The
        # descriptors of openpty() are closed on exec; the working folder is the driver's
        # for the moment of the spawn.
        actions = [(os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
        here = os.getcwd()
        os.chdir(cwd)
        try:
            self.started = now()
            pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
        finally:
            os.chdir(here)
        os.close(slave)
        self.pid = pid
        self.master = master
        self.pidfd = os.pidfd_open(pid)
        self.exit_status = None
        self.exited_at = None
        self.eof = False

    # --- output -------------------------------------------------------------
    def _read_once(self, timeout, most=65536):
        """Waits up to `timeout` for output; returns (time, up to `most` bytes) or None.
        Notes an exit."""
        if self.eof:
            if self.exit_status is None:
                self._reap(timeout)
            return None
        wanted = [self.master] + ([self.pidfd] if self.exit_status is None else [])
        ready, _, _ = select.select(wanted, [], [], max(timeout, 0))
        if self.master in ready:
            try:
                data = os.read(self.master, most)
            except OSError:
                data = b""
            at = now()
            if not data:
                self.eof = True
                return None
            self._answer(data)
            self.log.append((at, data))  # fed to the model after the burst, so that
            # parsing never delays the time stamp of a later read
            return at, data
        if self.pidfd in ready:
            self._reap(0)
        return None

    def _answer(self, data):
        """Answers the questions in `data` at once, in the order they were asked, as a
        terminal does (one that began in the last read counts too)."""
        seen = self.question_tail + data
        found = sorted((m.start(), answer) for pattern, answer in self.questions
                       for m in pattern.finditer(seen) if m.end() > len(self.question_tail))
        self.question_tail = seen[-QUESTION_TAIL:]
        if found:
            self.answered += len(found)
            try:
                os.write(self.master, b"".join(answer for _, answer in found))
            except OSError:
                pass  # the program has gone

    def burst(self, quiet, first_wait, line_rate=None):
        """Waits up to `first_wait` seconds for output, then reads until it has been quiet
        for `quiet` seconds or the program has ended. Returns (bytes, time of the last byte,
        or None when nothing came).

        With `line_rate` (bytes a second) the terminal is behind a serial line: bytes are
        taken no faster than the line carries them, so the program's output backs up in
        the pseudo-terminal as it would in front of the line, and a byte's time is when the
        line has delivered it."""
        out, last = b"", None
        deadline = now() + first_wait
        give_up = deadline + 10 * first_wait  # for a program that never stops writing
        while True:
            wait = quiet if last is not None else deadline - now()
            got = self._read_once(wait, LINE_FIFO if line_rate else 65536)
            if got:
                at, data = got
                if line_rate:
                    # Bytes that were waiting when the line came free follow the last
                    # without a gap (read within one byte's time of it).
                    start = last if last is not None and at - last < 1 / line_rate else at
                    last = start + len(data) / line_rate
                    time.sleep(max(0.0, last - now()))
                else:
                    last = at
                out += data
                if now() > give_up:
                    break
                continue
            if self.exit_status is not None and not self.eof and self._readable():
                continue  # ended, but its last bytes are still to be read
            if last is None and self.exit_status is None and not self.eof and now() < deadline:
                continue
            break  # quiet for `quiet` seconds, or ended
        self.term.feed(out)
        return out, last

    def _readable(self):
        ready, _, _ = select.select([self.master], [], [], 0)
        return bool(ready)

    # --- input --------------------------------------------------------------
    def send(self, data):
        at = now()
        os.write(self.master, data)
        return at

    # --- the process --------------------------------------------------------
    def _reap(self, timeout):
        ready, _, _ = select.select([self.pidfd], [], [], max(timeout, 0))
        if not ready:
            return False
        if self.exit_status is None:
            self.exited_at = now()
            _, status = os.waitpid(self.pid, 0)
            self.exit_status = os.waitstatus_to_exitcode(status)
        return True

    def wait_exit(self, limit):
        """Drains output until the program has ended; returns the exit time or None."""
        deadline = now() + limit
        while self.exit_status is None and now() < deadline:
            got = self._read_once(min(0.05, max(0.0, deadline - now())))
            if got:
                self.term.feed(got[1])
        return self.exited_at

    def alive(self):
        if self.exit_status is None:
            self._reap(0)
        return self.exit_status is None

    def proc(self, name):
        with open(f"/proc/{self.pid}/{name}") as f:
            return f.read()

    def ticks(self):
        """utime + stime in clock ticks."""
        fields = self.proc("stat").rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    def status_field(self, key):
        for line in self.proc("status").splitlines():
            if line.startswith(key + ":"):
                return int(line.split()[1])
        return None

    def write_calls(self):
        """write(2) calls so far (syscw of /proc/<pid>/io): every one goes to the terminal."""
        for line in self.proc("io").splitlines():
            if line.startswith("syscw:"):
                return int(line.split()[1])
        return None

    def cpu_ns_and_runs(self):
        run_ns, _, slices = self.proc("schedstat").split()
        return int(run_ns), int(slices)

    def close(self):
        if self.exit_status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._reap(2)
        os.close(self.pidfd)
        os.close(self.master)


# ============================================================================
# The three programs
# ============================================================================

class Program:
    """A program run from `path` with `args` in `folder` (also its HOME: there is no
    ~/.dialogrc there)."""
    name = ""
    args = []
    has_keys = True  # whether key latency and a key's update are measured

    def __init__(self, path, folder, colours="ANSI"):
        self.path = path
        self.folder = folder
        self.colours = colours  # the colour mode the environment chooses (COLOUR_MODES)

    def argv(self): return [self.path] + self.args
    def workdir(self): return self.folder
    def session(self, answering=False):
        return Session(self.argv(), self.workdir(), self.colours, answering)
    def first_screen_problem(self, term): return None
    def prepare_keys(self, session): return None
    def key(self, index, term): raise NotImplementedError
    def key_problem(self, index, term): return None
    has_clicks = False  # whether a click's update is measured
    def click(self, index, term): raise NotImplementedError
    def click_problem(self, index, term): return None


class Ours(Program):
    name = "nuvasetup"

    def __init__(self, binary, folder, colours="ANSI"):
        super().__init__(binary, folder, colours)
        self.first_screen = None  # the last complete first screen seen: the floor's picture

    def first_screen_problem(self, term):
        screen = term.screen()
        if not (screen.cursor_visible and screen.cursor == (8, 26)):
            return f"cursor not shown at row 8 col 26 (at {screen.cursor}, " \
                   f"{'shown' if screen.cursor_visible else 'hidden'})"
        if screen.text(25, 48, 57) != "(Up, Down)":
            return "events hint line missing on row 25"
        self.first_screen = screen
        return None

    def prepare_keys(self, session):
        """Tab once, to the Colour field."""
        session.send(b"\t")
        session.burst(KEY_QUIET, KEY_LIMIT)
        return self.tab_problem(session.term)

    def tab_problem(self, term):
        screen = term.screen()
        if screen.text(25, 33, 50) != "(Tab, Left, Right)" or screen.cursor != (10, 26):
            return "Tab did not reach the Colour field (field hint line and cursor at row 10 col 26)"
        return None

    def key(self, index, term):
        return b"\x1bOC" if term.app_cursor_keys else b"\x1b[C"  # Right, as xterm sends it

    has_clicks = True

    def click(self, index, term):
        """A left press and its release (SGR reports, as the program asks for) on the next
        Colour slot after the one the asterisk is in."""
        marks = [c for c in COLOUR_SLOTS if term.screen().text(COLOUR_ROW, c, c) == "*"]
        here = COLOUR_SLOTS.index(marks[0]) if len(marks) == 1 else 0
        self.clicked = COLOUR_SLOTS[(here + 1) % 3]
        at = f"{self.clicked};{COLOUR_ROW}".encode()
        return b"\x1b[<0;" + at + b"M\x1b[<0;" + at + b"m"

    def click_problem(self, index, term):
        screen = term.screen()
        marks = [c for c in COLOUR_SLOTS if screen.text(COLOUR_ROW, c, c) == "*"]
        if marks != [self.clicked]:
            return f"after click #{index + 1} on col {self.clicked}: asterisk at {marks}"
        return None

    def key_problem(self, index, term):
        expected = COLOUR_SLOTS[(index + 1) % 3]  # Scheme 1 to start with; Right wraps
        screen = term.screen()
        marks = [c for c in COLOUR_SLOTS if screen.text(COLOUR_ROW, c, c) == "*"]
        if marks != [expected] or screen.cursor != (COLOUR_ROW, expected):
            return f"after Right #{index + 1}: asterisk at {marks}, cursor at {screen.cursor}, " \
                   f"expected both at col {expected}"
        return None


class Peer(Program):
    name = "dialog"

    args = PEER_ARGS

    def first_screen_problem(self, term):
        screen = "\n".join(term.screen().lines())
        if "Cycling" not in screen or "Cancel" not in screen:
            return "checklist not on screen"
        return None

    def key(self, index, term):
        # The list does not wrap: a Down at the last item changes nothing and could not be
        # timed, so the highlight goes down, down, up, up, ... and every key moves it.
        arrow = "B" if index % 4 < 2 else "A"
        return (b"\x1bO" if term.app_cursor_keys else b"\x1b[") + arrow.encode()


class Floor(Program):
    """bench/floor.c built with our first picture: it must show exactly what ours showed.
    Built with our key updates too (floor_keys.h beside its picture), it takes our keys and
    answers each with the bytes ours sent for it, checked as ours are."""

    def __init__(self, path, folder, ours, name="floor"):
        super().__init__(path, folder, ours.colours)
        self.ours = ours
        self.name = name
        self.has_keys = os.path.exists(os.path.join(os.path.dirname(path), "floor_keys.h"))

    prepare_keys = Ours.prepare_keys
    tab_problem = Ours.tab_problem
    key = Ours.key
    key_problem = Ours.key_problem

    def first_screen_problem(self, term):
        want = self.ours.first_screen
        if want is None:
            return "no first screen of ours to compare with"
        got = term.screen()
        if (got.cursor, got.cursor_visible) != (want.cursor, want.cursor_visible):
            return f"cursor at {got.cursor} {'shown' if got.cursor_visible else 'hidden'}, " \
                   f"ours at {want.cursor} {'shown' if want.cursor_visible else 'hidden'}"
        differ = [(r + 1, c + 1) for r, row in enumerate(got.rows) for c, cell in enumerate(row)
                  if cell != want.rows[r][c]]
        if differ:
            return f"{len(differ)} cells differ from our first screen, the first at {differ[0]} " \
                   "(bench/run builds the floor from it: run that, not the driver alone)"
        return None


# ============================================================================
# The floors' pictures: our first screen in the fewest bytes
# ============================================================================

def colour_parameter(colour, kind, colours):
    """The SGR parameters of one PC colour as ink ("38") or paper ("48") in a colour mode."""
    if colour is None:
        return kind[0] + "9"
    if colours == "256":
        return "%s;5;%d" % (kind, PC_256[colour])
    if colours == "24-bit":
        rgb = PC_RGB[colour]
        return "%s;2;%d;%d;%d" % (kind, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)
    base = (30 if kind == "38" else 40) + (60 if colour >= 8 else 0)
    return str(base + ANSI_TO_PC[colour & 7])


def colour_codes(target, colours="ANSI"):
    """The SGR parameters of a Cell's colours and attributes, by kind, in a colour mode."""
    ink, paper, attrs = target.ink, target.paper, target.attrs
    blink = isinstance(ink, int) and ink >= BLINK
    if blink:
        ink -= BLINK
    for colour in (ink, paper):
        if colour is not None and not (isinstance(colour, int) and 0 <= colour < 16):
            raise ValueError(f"the floor shows PC colours only, not {colour!r}")
    return {
        "ink": colour_parameter(ink, "38", colours),
        "paper": colour_parameter(paper, "48", colours),
        "blink": "5" if blink else "25",
        "attrs": sorted(str(code) for code, name in SGR_ATTRS.items() if name in attrs),
    }


def sgr_change(pen, cell, colours):
    """The shortest SGR that takes the pen (a Cell's colours and attributes, or None when
    they are not known) to the cell's, or "" when they are the same."""
    new = colour_codes(cell, colours)
    old = colour_codes(pen, colours) if pen is not None else None
    if old == new:
        return ""
    # Either change only what differs (when no attribute has to go), or reset and set.
    choices = []
    if old is not None and set(old["attrs"]) <= set(new["attrs"]):
        choices.append([new[k] for k in ("ink", "paper", "blink") if new[k] != old[k]] +
                       [a for a in new["attrs"] if a not in old["attrs"]])
    choices.append(["0"] + [new[k] for k, default in (("ink", "39"), ("paper", "49"), ("blink", "25"))
                            if new[k] != default] + new["attrs"])
    return "\x1b[" + min((";".join(c) for c in choices), key=len) + "m"


def complete_sgr(pen, cell, colours):
    """The terminal rules' colour change: one complete SGR from a reset (the empty first
    parameter), or "" when the colours stay the same."""
    new = colour_codes(cell, colours)
    if pen is not None and colour_codes(pen, colours) == new:
        return ""
    blink = ["5"] if new["blink"] == "5" else []
    return "\x1b[" + ";".join([""] + [new["ink"], new["paper"]] + blink + new["attrs"]) + "m"


def floor_picture(screen, bare=False, colours="ANSI"):
    """The bytes that show the screen from any state of the terminal's cells: home, then
    every cell once in order with a colour change only where the colours change, then the
    cursor to its place.

    The floor keeps the rules our program keeps on a terminal: each colour change is one
    complete SGR from a reset, so that nothing carries over from other cells, and nothing
    counts on auto-wrap (ours turns it off), so a line end (CR LF) leads from each row to
    the next. The bare floor keeps none of them: the shortest SGR (only what changed), and
    auto-wrap carries each row on to the next. It is the least any program could send at
    all; no program that keeps the rules can come down to it."""
    out = ["\x1b[H"]
    pen = None  # whatever the terminal was left with
    for r, row in enumerate(screen.rows):
        if r and not bare:
            out.append("\r\n")
        for cell in row:
            out.append(sgr_change(pen, cell, colours) if bare else complete_sgr(pen, cell, colours))
            out.append(cell.ch)
            pen = cell
    out.append("\x1b[%d;%dH" % screen.cursor)
    if not screen.cursor_visible:
        out.append("\x1b[?25l")
    return "".join(out).encode("utf-8")


def floor_path(floors, colours, bare=False):
    """Where bench/run puts the floor of a colour mode: FLOORS/<mode>/floor or bare-floor/."""
    return os.path.join(floors, colours.lower(), "bare-floor" if bare else "floor")


# The floor answers our keys with our own updates: the Tab that the key runs begin with, then
# Right after Right. Ours sends the first Rights' updates in full and then repeats itself every
# three keys (the asterisk's three slots), so the floor sends the first FLOOR_RIGHTS updates in
# turn and then the last three again and again.
FLOOR_RIGHTS = 6


def c_string(data, indent="  "):
    """Bytes as the lines of a C string literal."""
    return "\n".join(indent + '"%s"' % "".join(
        chr(b) if 0x20 <= b < 0x7f and b not in b'"\\?' else "\\%03o" % b for b in data[i:i + 32])
        for i in range(0, len(data), 32)) if data else indent + '""'


def floor_right_update(updates, index):
    """The update the floor sends for Right number `index` (from 0)."""
    return updates[index] if index < len(updates) else updates[len(updates) - 3 + (index - len(updates)) % 3]


def write_floor_headers(binary, floors):
    """Runs ours once in each colour mode, takes its first screen and its updates for our
    keys, and writes the floors' pictures in the same mode as C headers (floor_picture.h
    under floor_path; the floor's key updates as floor_keys.h beside it). The bytes are
    first shown to a fresh terminal model, which must show that screen, and then each key's
    update, which must show what ours showed."""
    for colours in COLOUR_MODES:
        folder = make_folder()
        tab, rights = None, []
        try:
            ours = Ours(binary, folder, colours)
            s = ours.session()
            try:
                _, last = s.burst(START_QUIET, START_LIMIT)
                problem = "drew nothing" if last is None else ours.first_screen_problem(s.term)
                if not problem:
                    s.send(b"\t")
                    tab, _ = s.burst(KEY_QUIET, KEY_LIMIT)
                    problem = ours.tab_problem(s.term)
                    for i in range(FLOOR_RIGHTS if not problem else 0):
                        s.send(ours.key(i, s.term))
                        out, _ = s.burst(KEY_QUIET, KEY_LIMIT)
                        rights.append(out)
                        problem = problem or ours.key_problem(i, s.term)
            finally:
                s.close()
        finally:
            remove_folder(folder)
        if problem:
            sys.exit(f"nuvasetup's first screen in {colours} colours, for the floor: {problem}")
        for bare in (False, True):
            picture = floor_picture(ours.first_screen, bare, colours)
            check = Terminal()
            check.feed(picture)
            shown = check.screen()
            if (shown.rows, shown.cursor, shown.cursor_visible) != \
                    (ours.first_screen.rows, ours.first_screen.cursor, ours.first_screen.cursor_visible):
                sys.exit("the floor's picture does not show nuvasetup's first screen")
            folder = floor_path(floors, colours, bare)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "floor_picture.h"), "w") as f:
                f.write("/* Generated by bench/driver.py from nuvasetup's first screen in %s colours "
                        "(%d bytes%s). */\n" % (colours, len(picture), ", bare" if bare else ""))
                f.write("static const char picture[] =\n%s;\n" % c_string(picture))
            if not bare:
                check_floor_keys(ours, check, tab, rights, colours)
                write_floor_keys(os.path.join(folder, "floor_keys.h"), tab, rights, colours)


def check_floor_keys(ours, term, tab, rights, colours):
    """The floor's answers to the key runs' keys, shown after its picture, must show what ours
    showed after each: twice round the asterisk's slots past the updates taken."""
    term.feed(tab)
    problem = ours.tab_problem(term)
    for i in range(len(rights) + 6):
        if problem:
            break
        term.feed(floor_right_update(rights, i))
        problem = ours.key_problem(i, term)
    if problem:
        sys.exit(f"the floor's keys in {colours} colours: {problem}")


def write_floor_keys(path, tab, rights, colours):
    with open(path, "w") as f:
        f.write("/* Generated by bench/driver.py from nuvasetup's updates for Tab and %d Rights in %s "
                "colours. */\n" % (len(rights), colours))
        f.write("static const char tab_update[] =\n%s;\n" % c_string(tab))
        for i, update in enumerate(rights):
            f.write("static const char right_update_%d[] =\n%s;\n" % (i, c_string(update)))
        f.write("static const struct { const char *bytes; size_t size; } right_updates[] = {\n")
        f.write("".join("  {right_update_%d, sizeof right_update_%d - 1},\n" % (i, i) for i in range(len(rights))))
        f.write("};\n")

# ============================================================================
# Measurements
# ============================================================================

def first_screen(program, s, r, must_live=False):
    """Reads the session's first screen into `r` (its time, its bytes, what is wrong with it)
    and returns its bytes; None, with the problem noted, where there is none to time (or,
    with `must_live`, where the program ended, so nothing more can be timed)."""
    out, last = s.burst(START_QUIET, START_LIMIT)
    if must_live and not s.alive():
        r["problems"].append(f"ended during start-up with exit code {s.exit_status} "
                             f"after {len(out)} bytes")
        return None
    if last is None:
        r["problems"].append(f"drew nothing within {START_LIMIT:.0f} s")
        return None
    problem = program.first_screen_problem(s.term)
    if problem:
        r["problems"].append("first screen: " + problem)
    r["startup_ms"] = (last - s.started) * 1000
    r["first_screen_bytes"] = len(out)
    return out


def timed_input(s, data, what, r):
    """Sends `data` (a key or a click) and reads the burst it causes. Returns its bytes and the
    time from the write to its last byte (ms), or None, with the problem noted, where nothing
    came."""
    written = s.send(data)
    out, last = s.burst(KEY_QUIET, KEY_LIMIT)
    if last is None:
        r["problems"].append(f"{what} drew nothing within {KEY_LIMIT:g} s")
        return None
    return out, (last - written) * 1000


def note_problem(r, problem):
    """Notes what is wrong after a key or a click, the first five only."""
    if problem and len(r["problems"]) < 5:
        r["problems"].append(problem)


def timed_run(program, keys, clicks=0):
    """One sequential run: first screen, keys, clicks, peak memory, Esc to exit."""
    r = {"problems": []}
    s = program.session()
    try:
        out = first_screen(program, s, r, must_live=True)
        if out is None:
            return r
        r["first_byte_ms"] = (s.log[0][0] - s.started) * 1000
        r["first_screen_writes"] = s.write_calls()

        problem = program.prepare_keys(s) if program.has_keys else None
        if problem:
            r["problems"].append(problem)
        latencies, key_bytes, sent, changed, writes = [], [], [], [], []
        for i in range(keys if program.has_keys else 0):
            if not s.alive():
                r["problems"].append(f"ended after {i} keys with exit code {s.exit_status}")
                break
            before = s.term.screen()
            s.term.cells_sent = 0
            calls = s.write_calls()
            timed = timed_input(s, program.key(i, s.term), f"key #{i + 1}", r)
            if timed is None:
                continue
            out, ms = timed
            latencies.append(ms)
            key_bytes.append(len(out))
            sent.append(s.term.cells_sent)
            changed.append(changed_cells(before, s.term.screen()))
            writes.append(s.write_calls() - calls)
            note_problem(r, program.key_problem(i, s.term))
        if latencies:
            r["key_ms"] = statistics.median(latencies)
            r["key_ms_all"] = latencies
            r["key_bytes"] = key_bytes
            r["key_cells_sent"] = sent
            r["key_cells_changed"] = changed
            r["key_writes"] = writes
        click_ms = []
        for i in range(clicks if program.has_clicks else 0):
            if not s.alive():
                break
            timed = timed_input(s, program.click(i, s.term), f"click #{i + 1}", r)
            if timed is None:
                continue
            click_ms.append(timed[1])
            note_problem(r, program.click_problem(i, s.term))
        if click_ms:
            r["click_ms"] = statistics.median(click_ms)
            r["click_ms_all"] = click_ms
        if s.alive():
            r["peak_rss_kib"] = s.status_field("VmHWM")
            written = s.send(b"\x1b")
            ended = s.wait_exit(EXIT_LIMIT)
            if ended is None:
                r["problems"].append(f"still running {EXIT_LIMIT:.0f} s after Esc")
            else:
                r["esc_exit_ms"] = (ended - written) * 1000
                r["exit_code"] = s.exit_status
        r["unknown"] = {k.decode("latin-1"): v for k, v in s.term.unknown.items()}
        return r
    finally:
        s.close()


def changed_cells(before, after):
    return sum(1 for a, b in zip(before.rows, after.rows) for x, y in zip(a, b) if x != y)


def slow_run(program):
    """Start until the first screen is complete on a terminal behind a 9600 baud line."""
    s = program.session()
    try:
        out, last = s.burst(START_QUIET, START_LIMIT, line_rate=SLOW_LINE)
        if last is None:
            return {"problems": [f"slow line: drew nothing within {START_LIMIT:.0f} s"]}
        problem = program.first_screen_problem(s.term)
        return {"slow_startup_s": last - s.started, "slow_bytes": len(out),
                "problems": ["slow line: first screen: " + problem] if problem else []}
    finally:
        s.close()


def idle_runs(programs, runs, idle_seconds):
    """Starts `runs` instances of every program at once, lets them wait for a key for
    `idle_seconds`, and returns each instance's processor use over that wait."""
    sessions = []
    try:
        for _ in range(runs):
            for p in programs:
                sessions.append((p, p.session()))
        for p, s in sessions:
            s.burst(START_QUIET, START_LIMIT)
        before = {}
        for p, s in sessions:
            if s.alive():
                before[id(s)] = (s.ticks(), *s.cpu_ns_and_runs(), len(s.log))
        end = now() + idle_seconds
        while now() < end:  # keep reading, so that any output while idle is seen and counted
            masters = [s.master for _, s in sessions if not s.eof]
            ready, _, _ = select.select(masters, [], [], max(0, end - now()))
            for _, s in sessions:
                if s.master in ready:
                    s._read_once(0)
        results = {p.name: [] for p in programs}
        for p, s in sessions:
            if id(s) not in before or not s.alive():
                results[p.name].append({"problem": f"not running (exit code {s.exit_status})"})
                continue
            ticks0, ns0, runs0, reads0 = before[id(s)]
            ns1, runs1 = s.cpu_ns_and_runs()
            results[p.name].append({
                "ticks": s.ticks() - ticks0,
                "cpu_us": (ns1 - ns0) / 1000,
                "wakeups": runs1 - runs0,
                "bytes": sum(len(d) for _, d in s.log[reads0:]),
            })
        return results
    finally:
        for _, s in sessions:
            if s.alive():
                s.send(b"\x1b")
        deadline = now() + 3
        for _, s in sessions:
            s.wait_exit(max(0, deadline - now()))
            s.close()


# ============================================================================
# Report
# ============================================================================

def stats(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def fmt(st, digits):
    if st is None:
        return "n/a"
    med, lo, hi = st
    return f"{med:.{digits}f} [{lo:.{digits}f}-{hi:.{digits}f}]"


def ratio(a, b):
    if a is None or b is None:
        return "n/a"
    if b[0] == 0:
        return "= (both 0)" if a[0] == 0 else "inf"
    return f"{a[0] / b[0]:.2f}"


def machine_info(binary, top):
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    digest = "missing"
    built = ""
    if os.path.exists(binary):
        with open(binary, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()[:16]
        built = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(os.path.getmtime(binary)))
    return {"commit": read_commit(top), "binary": binary, "binary_sha256": digest,
            "binary_built": built, "nproc": os.cpu_count(), "cpu": cpu,
            "kernel": platform.release(), "python": platform.python_version()}


def read_commit(top):
    """HEAD's commit, read from the repository's files (the benchmark runs no git command)."""
    git = os.path.join(top, ".git")
    try:
        if os.path.isfile(git):  # a worktree: "gitdir: PATH"
            with open(git) as f:
                git = os.path.join(top, f.read().split(":", 1)[1].strip())
        with open(os.path.join(git, "HEAD")) as f:
            head = f.read().strip()
        if not head.startswith("ref: "):
            return head
        ref = head[5:]
        common = git  # a worktree keeps its branches in the main repository's folder
        if os.path.isfile(os.path.join(git, "commondir")):
            with open(os.path.join(git, "commondir")) as f:
                common = os.path.join(git, f.read().strip())
        path = os.path.join(common, ref)
        if os.path.exists(path):
            with open(path) as f:
                return f.read().strip() + f" ({ref.rsplit('/', 1)[-1]})"
        with open(os.path.join(common, "packed-refs")) as f:
            for line in f:
                if line.strip().endswith(" " + ref):
                    return line.split()[0] + f" ({ref.rsplit('/', 1)[-1]})"
    except OSError:
        pass
    return "unknown"


def progress(text):
    if sys.stderr.isatty():
        print(f"\r  {text:60}\r", end="", file=sys.stderr, flush=True)


def make_folder():
    folder = tempfile.mkdtemp(prefix="nuva-bench-")
    for name, data, mode in (("rwc.ovl", STARTUP_RECORD, 0o644), ("rwc.cnf", SETTINGS_LINE, 0o644),
                             ("NUVA.EXE", MAIN_PROGRAM, 0o755)):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
    return folder


def remove_folder(folder):
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    os.rmdir(folder)


def median_ratio(a, b):
    """Median of a over median of b, or None when either is missing or b is 0."""
    if a is None or b is None or b[0] == 0:
        return None
    return a[0] / b[0]


def start_run(program, answering=False):
    """Start until the first screen is complete, nothing more; with `answering` the
    pseudo-terminal answers every question the program asks, at once."""
    r = {"problems": []}
    s = program.session(answering)
    try:
        if first_screen(program, s, r) is None:
            return r
        r["answered"] = s.answered
        return r
    finally:
        s.close()


def colour_mode_runs(args, folder):
    """Ours and the floor built in the same mode, in each colour mode, in turn: the first
    screen's time and bytes (`--start-runs` of each), and its time behind the slow line. In the
    ANSI colours ours and the floor also start on the answering terminal, in the same turns.
    Returns {mode: {name: [results]}}."""
    results = {}
    for colours in COLOUR_MODES:
        ours = Ours(args.binary, folder, colours)
        floor = Floor(os.path.join(floor_path(args.floors, colours), "floor"), folder, ours)
        results[colours] = {"ours": [], "floor": [], "ours slow": [], "floor slow": []}
        turn = [("ours", ours, False), ("floor", floor, False)]  # ours first: the floor is checked against it
        if colours == "ANSI":
            turn += [("ours answering", ours, True), ("floor answering", floor, True)]
            results[colours].update({"ours answering": [], "floor answering": []})
        for i in range(args.start_runs):
            progress(f"{colours} colours: start {i + 1}/{args.start_runs}")
            for name, p, answering in turn:
                results[colours][name].append(start_run(p, answering))
        for i in range(args.slow_runs):
            for name, p in (("ours", ours), ("floor", floor)):
                progress(f"{colours} colours: slow line {i + 1}/{args.slow_runs}: {name}")
                results[colours][name + " slow"].append(slow_run(p))
    return results


def print_colour_modes(modes, goal, runs):
    print()
    print(f"each colour mode, ours beside the floor built in the same mode (medians of {runs} starts of each, in turn)")
    print(f"  {'mode':8} {'bytes ours':>10} {'floor':>7} {'ratio':>6}   {'start ms ours':>13} {'floor':>6} "
          f"{'ratio':>6}   {'9600 baud s ours':>16} {'floor':>6}")
    for colours, r in modes.items():
        def med(name, key):
            st = stats([x.get(key) for x in r[name]])
            return None if st is None else st[0]
        figures = (med("ours", "first_screen_bytes"), med("floor", "first_screen_bytes"),
                   med("ours", "startup_ms"), med("floor", "startup_ms"),
                   med("ours slow", "slow_startup_s"), med("floor slow", "slow_startup_s"))
        b, fb, t, ft, slow, fslow = (float("nan") if v is None else v for v in figures)
        print(f"  {colours:8} {b:10.0f} {fb:7.0f} {b / fb:6.2f}   {t:13.2f} {ft:6.2f} {t / ft:6.2f}"
              f"   {slow:16.2f} {fslow:6.2f}")
        goal(f"{colours} colours: start to first screen at most 1.1 x the floor's", t / ft <= 1.1, f"{t / ft:.3f}")
        goal(f"{colours} colours: first-screen bytes at most 1.05 x the floor's", b / fb <= 1.05, f"{b / fb:.3f}")
    for colours, r in modes.items():
        for name, results in r.items():
            for i, x in enumerate(results):
                for msg in x.get("problems", []):
                    print(f"  problem: {colours} colours, {name} run {i + 1}: {msg}")


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="nuvasetup against dialog and the floor "
                                             "in an 80x25 pseudo-terminal")
    ap.add_argument("--binary", default=os.path.join(top, "build-bench", "nuvasetup"))
    ap.add_argument("--peer", default="/usr/bin/dialog")
    ap.add_argument("--floors", default=os.path.join(top, "build-bench", "floors"),
                    help="bench/floor.c built with the pictures of --write-floor-pictures, as "
                         "FLOORS/<mode>/floor/floor and FLOORS/<mode>/bare-floor/floor for each colour "
                         "mode (ansi, 256, 24-bit); a bare floor is left out when it is missing")
    ap.add_argument("--write-floor-pictures", metavar="FLOORS",
                    help="only run ours once in each colour mode and write its first screen as the "
                         "floors' C headers, FLOORS/<mode>/floor/floor_picture.h and bare-floor/")
    ap.add_argument("--runs", type=int, default=15, help="runs of each program (at least 15 for the table)")
    ap.add_argument("--keys", type=int, default=100, help="keys timed in each run")
    ap.add_argument("--clicks", type=int, default=20, help="clicks timed in each run (ours)")
    ap.add_argument("--start-runs", type=int, default=60,
                    help="starts of ours and the floor, in turn, in each colour mode and on the answering "
                         "terminal (the start goals are read from these)")
    ap.add_argument("--idle", type=float, default=5.0, help="seconds of waiting for a key")
    ap.add_argument("--slow-runs", type=int, default=3,
                    help="runs of each program behind the 9600 baud line (ours takes about 10 s)")
    ap.add_argument("--json", help="also write every figure to this file")
    args = ap.parse_args()
    # The programs start in a temporary folder: a relative path would name nothing there.
    args.binary, args.floors = os.path.abspath(args.binary), os.path.abspath(args.floors)
    args.floor = os.path.join(floor_path(args.floors, "ANSI"), "floor")
    args.bare_floor = os.path.join(floor_path(args.floors, "ANSI", bare=True), "floor")

    if args.write_floor_pictures:
        write_floor_headers(args.binary, os.path.abspath(args.write_floor_pictures))
        return 0

    info = machine_info(args.binary, top)
    print("NUVA Setup benchmark")
    for k in ("commit", "binary", "binary_sha256", "binary_built", "nproc", "cpu", "kernel"):
        print(f"  {k:14} {info[k]}")
    print(f"  {'runs':14} {args.runs} of each, {args.keys} keys and {args.clicks} clicks a run, "
          f"{args.idle:g} s idle, {args.slow_runs} behind the slow line, "
          f"{args.start_runs} starts in each colour mode"
          + ("  (fewer than 15: a trial, not a figure to quote)" if args.runs < 15 else ""))
    print()

    folder = make_folder()
    ours = Ours(args.binary, folder)
    peer = Peer(args.peer, folder)
    floor = Floor(args.floor, folder, ours)
    programs = [ours, peer, floor]  # ours first in each round: the floors are checked against it
    bare = None
    if os.path.exists(args.bare_floor):
        bare = Floor(args.bare_floor, folder, ours, "bare floor")
        programs.append(bare)
    runs = {p.name: [] for p in programs}
    slow = {p.name: [] for p in programs}
    try:
        for i in range(args.runs):
            for p in programs:  # interleaved, so that all see the same machine
                # Fresh data files each run: a run must not see what an earlier one did.
                with open(os.path.join(folder, "rwc.cnf"), "wb") as f:
                    f.write(SETTINGS_LINE)
                result = timed_run(p, args.keys, args.clicks)
                with open(os.path.join(folder, "rwc.cnf"), "rb") as f:
                    if f.read() != SETTINGS_LINE:
                        result["problems"].append("rwc.cnf changed, though Esc leaves without saving")
                runs[p.name].append(result)
            progress(f"timed runs {i + 1}/{args.runs}")
        progress(f"idle runs ({args.runs} of each at once, {args.idle:g} s)")
        idle = idle_runs(programs, args.runs, args.idle)
        for i in range(args.slow_runs):
            for p in programs:
                progress(f"slow line {i + 1}/{args.slow_runs}: {p.name}")
                slow[p.name].append(slow_run(p))
        modes = colour_mode_runs(args, folder)
        progress("")
    finally:
        remove_folder(folder)

    def per_run(name, key):
        return stats([r.get(key) for r in runs[name]])

    def per_key(name, key):
        return stats([v for r in runs[name] for v in r.get(key, [])])

    def redundant(name):
        return stats([s - c for r in runs[name]
                      for s, c in zip(r.get("key_cells_sent", []), r.get("key_cells_changed", []))])

    def idle_figure(name, key):
        return stats([x.get(key) for x in idle[name]])

    def slow_figure(name, key):
        return stats([x.get(key) for x in slow[name]])

    def answering_figure(name, key):
        """Ours and the floor on the answering terminal (the ANSI colours' turns)."""
        starts = {ours.name: "ours answering", floor.name: "floor answering"}.get(name)
        return None if starts is None else stats([x.get(key) for x in modes["ANSI"][starts]])

    rows = [
        ("start to first screen (ms)", lambda n: per_run(n, "startup_ms"), 2),
        ("  of it, start to first byte (ms)", lambda n: per_run(n, "first_byte_ms"), 2),
        ("answering terminal: start to first screen (ms)", lambda n: answering_figure(n, "startup_ms"), 2),
        ("answering terminal: first screen (bytes)", lambda n: answering_figure(n, "first_screen_bytes"), 0),
        ("9600 baud line: start to first screen (s)", lambda n: slow_figure(n, "slow_startup_s"), 2),
        ("peak resident memory VmHWM (KiB)", lambda n: per_run(n, "peak_rss_kib"), 0),
        (f"idle {args.idle:g} s: processor ticks", lambda n: idle_figure(n, "ticks"), 0),
        (f"idle {args.idle:g} s: processor time (us)", lambda n: idle_figure(n, "cpu_us"), 0),
        (f"idle {args.idle:g} s: wake-ups", lambda n: idle_figure(n, "wakeups"), 0),
        (f"idle {args.idle:g} s: bytes sent", lambda n: idle_figure(n, "bytes"), 0),
        (f"key latency, run median of {args.keys} (ms)", lambda n: per_run(n, "key_ms"), 3),
        ("key latency, every key (ms)", lambda n: per_key(n, "key_ms_all"), 3),
        (f"click to update, run median of {args.clicks} (ms)", lambda n: per_run(n, "click_ms"), 3),
        ("Esc to program ended (ms)", lambda n: per_run(n, "esc_exit_ms"), 1),
        ("first screen (bytes)", lambda n: per_run(n, "first_screen_bytes"), 0),
        ("first screen (write calls)", lambda n: per_run(n, "first_screen_writes"), 0),
        ("one key's update (bytes)", lambda n: per_key(n, "key_bytes"), 0),
        ("one key's update (write calls)", lambda n: per_key(n, "key_writes"), 0),
        ("one key: cells sent", lambda n: per_key(n, "key_cells_sent"), 0),
        ("one key: cells changed", lambda n: per_key(n, "key_cells_changed"), 0),
        ("one key: cells sent unchanged", redundant, 0),
    ]
    table = []
    width = max(len(r[0]) for r in rows)
    others = [peer, floor] + ([bare] if bare else [])
    print(f"{'figure: median [min-max]':{width}}  " + "  ".join(f"{p.name:>24}" for p in [ours] + others)
          + "".join(f"  {'ours/' + p.name:>16}" for p in others))
    for label, get, digits in rows:
        values = {p.name: get(p.name) for p in [ours] + others}
        entry = {"figure": label, **values}
        entry.update({"ours/" + p.name: ratio(values[ours.name], values[p.name]) for p in others})
        table.append(entry)
        print(f"{label:{width}}  " + "  ".join(f"{fmt(values[p.name], digits):>24}" for p in [ours] + others)
              + "".join(f"  {ratio(values[ours.name], values[p.name]):>16}" for p in others))
    print()
    print("  ours: Tab once to Colour, then Right; dialog: Down, Down, Up, Up, ... in the checklist;")
    print("  the floor: ours' Tab and Rights, each answered with the bytes ours sent for it; the bare floor takes no key"
          " but Esc; clicks: ours, a left press and release on the next Colour slot")
    print(f"  answering terminal: DA1, secondary DA, XTVERSION and the cursor style answered at once "
          f"(ANSI colours, {args.start_runs} starts of each, in turn with the colour modes' starts); "
          f"questions answered a start: ours "
          + str(sorted({x.get('answered') for x in modes['ANSI']['ours answering']}, key=str)))
    print("  exit codes after Esc: " + ", ".join(
        f"{p.name} {sorted({r.get('exit_code') for r in runs[p.name]}, key=str)}" for p in programs))

    def goal(text, met, figure=None):
        mark = "met " if met else "MISS" if met is False else " ?  "
        print(f"  [{mark}] {text}" + (f"  ({figure})" if figure else ""))

    def ratio_goal(text, key, other, at_most):
        r = median_ratio(per_run(ours.name, key), per_run(other.name, key))
        goal(f"{text} at most {at_most:g} x {other.name}'s", None if r is None else r <= at_most,
             None if r is None else f"{r:.2f}")

    print()
    print("goals (medians, ours against the others in this run)")
    ratio_goal("start to first screen", "startup_ms", peer, 0.6)
    ratio_goal("first-screen bytes", "first_screen_bytes", floor, 1.05)
    ratio_goal("key latency", "key_ms", peer, 0.8)
    floor_keys = median_ratio(per_run(floor.name, "key_ms"), per_run(peer.name, "key_ms"))
    if floor_keys is not None:
        print(f"         the floor's key latency, our updates in one read and one write: {floor_keys:.2f} x "
              f"dialog's (no goal: the least any program takes on this machine)")
    ratio_goal("peak memory", "peak_rss_kib", floor, 1.25)
    ratio_goal("peak memory", "peak_rss_kib", peer, 0.6)
    ticks, wakeups = idle_figure(ours.name, "ticks"), idle_figure(ours.name, "wakeups")
    goal("0 wake-ups and 0 processor ticks while waiting for a key (every idle run)",
         None if ticks is None or wakeups is None else ticks[2] == 0 and wakeups[2] == 0)
    esc = per_run(ours.name, "esc_exit_ms")
    goal("a lone Esc ends the program in 25-30 ms", None if esc is None else 25 <= esc[0] <= 30,
         None if esc is None else f"{esc[0]:.1f} ms")
    red = redundant(ours.name)
    goal("a key's update sends only the cells it changed (every key)", None if red is None else red[2] == 0)
    print_colour_modes(modes, goal, args.start_runs)
    answering = median_ratio(answering_figure(ours.name, "startup_ms"), answering_figure(floor.name, "startup_ms"))
    if answering is not None:
        print(f"  answering terminal, ANSI colours: start to first screen {answering:.3f} x the floor's (no goal)")
    if bare:
        print()
        print("beside the bare floor, which keeps none of the terminal rules (no goal)")
        for text, key in (("start to first screen", "startup_ms"), ("first-screen bytes", "first_screen_bytes")):
            r = median_ratio(per_run(ours.name, key), per_run(bare.name, key))
            print(f"  {text}: " + ("n/a" if r is None else f"{r:.2f} x the bare floor's"))

    problems = [(p.name, i + 1, msg) for p in programs for i, r in enumerate(runs[p.name])
                for msg in r["problems"]]
    problems += [(name, i + 1, "idle: " + x["problem"]) for name in idle
                 for i, x in enumerate(idle[name]) if "problem" in x]
    problems += [(name, i + 1, msg) for name in slow for i, x in enumerate(slow[name])
                 for msg in x["problems"]]
    if problems:
        print()
        print("problems seen (first 12)")
        for name, run, msg in problems[:12]:
            print(f"  {name} run {run}: {msg}")
    unknown = {}
    for p in programs:
        for r in runs[p.name]:
            for k, v in r.get("unknown", {}).items():
                if any(pattern.fullmatch(k.encode("latin-1")) for pattern, _ in [DA1] + ANSWERING_ONLY):
                    continue  # a question to the terminal, answered above: it changes no cell
                unknown[(p.name, k)] = unknown.get((p.name, k), 0) + v
    if unknown:
        print()
        print("sequences the terminal model did not follow (cell counts may be off)")
        for (name, seq), count in sorted(unknown.items())[:12]:
            print(f"  {name}: {seq!r} x{count}")

    if args.json:
        with open(args.json, "w") as f:
            json.dump({"machine": info, "table": table, "runs": runs, "idle": idle, "slow": slow,
                       "colour_modes": modes}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
