#!/usr/bin/env python3
"""Benchmark driver: runs nuvasetup and Debian's dialog side by side in 80x25
pseudo-terminals and prints start-up time, peak memory, idle processor time, key
latency, Esc-to-exit time and the bytes each sends to the terminal.

Only the standard library is used. bench/run builds the binary and calls this;
bench/README.md explains every figure.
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

ROWS, COLUMNS = 25, 80
START_QUIET = 0.050  # the first screen is complete when output stops for this long
KEY_QUIET = 0.020    # a key's update is complete when output stops for this long
START_LIMIT = 5.0    # give up on a first screen after this long
KEY_LIMIT = 1.0      # give up on a key's update after this long
EXIT_LIMIT = 5.0     # give up waiting for an exit after this long

# The data files of the temp folder nuvasetup runs in.
STARTUP_RECORD = b'"NUVA","1.0","Runner",42,"km",7\r\n'
SETTINGS_LINE = b'"1","2","3","1","1"\r\n'
MAIN_PROGRAM = b"#!/bin/sh\nexit 0\n"

PEER_ARGS = ["--checklist", "text", "20", "60", "3",
             "a", "Running", "on", "b", "Walking", "on", "c", "Cycling", "on"]

# Colour field of nuvasetup: row 10, slots of Scheme 1, Scheme 2, Mono.
COLOUR_ROW, COLOUR_SLOTS = 10, (26, 41, 56)

# ============================================================================
# A tiny terminal: enough of xterm to follow what both programs send.
# ============================================================================

# DEC special graphics (ESC ( 0) as the glyphs xterm shows.
DEC_GRAPHICS = dict(zip("`abcdefghijklmnopqrstuvwxyz{|}~",
                        "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))

TOKEN = re.compile(rb"""
   \x1b\[ (?P<priv>[\x3c-\x3f]?) (?P<params>[\x30-\x3b]*) (?P<inter>[\x20-\x2f]*) (?P<final>[\x40-\x7e])
 | (?P<osc>\x1b\][^\x07\x1b]*(?:\x07|\x1b\\))
 | (?P<dcs>\x1bP.*?\x1b\\)
 | \x1b(?P<esc_inter>[\x20-\x2f]+)(?P<esc_final>[\x30-\x7e])
 | \x1b(?P<esc>[\x30-\x4f\x51-\x5a\x5c\x5e-\x7e])  # not [ ] P: those open longer sequences
 | (?P<ctl>[\x00-\x1a\x1c-\x1f\x7f])
 | (?P<text>[\x20-\x7e]+)
 | (?P<utf8>[\xc2-\xdf][\x80-\xbf]|[\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3})
""", re.S | re.X)

DEFAULT_ATTR = (39, 49, False, False, False, False, False)  # fg, bg, bold, dim, underline, blink, reverse
BLANK = (" ", DEFAULT_ATTR)


class Terminal:
    """An 80x25 screen model fed with the bytes a program writes."""

    def __init__(self):
        self.cells = [[BLANK] * COLUMNS for _ in range(ROWS)]
        self.row = self.column = 0       # 0-based cursor
        self.wrap_pending = False
        self.auto_wrap = True
        self.cursor_visible = True
        self.app_cursor_keys = False     # DECCKM: arrows are sent as SS3 A..D
        self.attr = DEFAULT_ATTR
        self.charsets = ["B", "B"]       # G0, G1
        self.shift_out = False
        self.top, self.bottom = 0, ROWS - 1
        self.saved = (0, 0)
        self.pending = b""
        self.cells_sent = 0              # cells printed or erased since reset_counters
        self.unknown = {}                # sequences this model does not follow, with counts

    # --- what a benchmark reads ------------------------------------------
    def snapshot(self):
        return [row[:] for row in self.cells]

    @staticmethod
    def changed_cells(before, after):
        return sum(1 for a, b in zip(before, after) if a != b for x, y in zip(a, b) if x != y)

    def text(self, row, first=1, last=COLUMNS):
        """Row text, 1-based columns inclusive."""
        return "".join(ch for ch, _ in self.cells[row - 1][first - 1:last])

    def screen_text(self):
        return "\n".join(self.text(r) for r in range(1, ROWS + 1))

    # --- feeding ------------------------------------------------------------
    def feed(self, data):
        buf = self.pending + data
        pos = 0
        while pos < len(buf):
            m = TOKEN.match(buf, pos)
            if not m:
                if buf[pos] == 0x1b or buf[pos] >= 0xc0:
                    if len(buf) - pos < 64:
                        break  # an escape sequence or character split across reads
                self._note(buf[pos:pos + 1])
                pos += 1
                continue
            pos = m.end()
            self._token(m)
        self.pending = buf[pos:]

    def _note(self, seq):
        key = seq if len(seq) < 24 else seq[:24]
        self.unknown[key] = self.unknown.get(key, 0) + 1

    def _token(self, m):
        kind = m.lastgroup
        if m.group("final") is not None:
            self._csi(m.group("priv"), m.group("params"), m.group("inter"), m.group("final"), m.group(0))
        elif m.group("text") is not None:
            for ch in m.group("text").decode("ascii"):
                self._put(ch)
        elif m.group("utf8") is not None:
            self._put(m.group("utf8").decode("utf-8", "replace"))
        elif m.group("ctl") is not None:
            self._control(m.group("ctl")[0], m.group(0))
        elif m.group("esc_final") is not None:
            inter, final = m.group("esc_inter"), chr(m.group("esc_final")[0])
            if inter in (b"(", b")"):
                self.charsets[0 if inter == b"(" else 1] = final
            else:
                self._note(m.group(0))
        elif m.group("esc") is not None:
            self._escape(chr(m.group("esc")[0]), m.group(0))
        elif kind in ("osc", "dcs"):
            pass  # titles and queries change no cell

    def _put(self, ch):
        charset = self.charsets[1 if self.shift_out else 0]
        if charset == "0":
            ch = DEC_GRAPHICS.get(ch, ch)
        if self.wrap_pending:
            if self.auto_wrap:
                self.column = 0
                self._line_feed()
            self.wrap_pending = False
        self.cells[self.row][self.column] = (ch, self.attr)
        self.cells_sent += 1
        if self.column == COLUMNS - 1:
            self.wrap_pending = True
        else:
            self.column += 1

    def _line_feed(self):
        if self.row == self.bottom:
            self._scroll_up(1)
        elif self.row < ROWS - 1:
            self.row += 1

    def _scroll_up(self, n):
        for _ in range(n):
            del self.cells[self.top]
            self.cells.insert(self.bottom, [self._blank()] * COLUMNS)

    def _scroll_down(self, n):
        for _ in range(n):
            del self.cells[self.bottom]
            self.cells.insert(self.top, [self._blank()] * COLUMNS)

    def _blank(self):
        # xterm erases with the current background colour (bce).
        return (" ", (39, self.attr[1], False, False, False, False, False))

    def _erase(self, row, first, last):
        blank = self._blank()
        for c in range(first, last + 1):
            self.cells[row][c] = blank
        self.cells_sent += max(0, last - first + 1)

    def _move(self, row, column):
        self.row = min(max(row, 0), ROWS - 1)
        self.column = min(max(column, 0), COLUMNS - 1)
        self.wrap_pending = False

    def _control(self, byte, seq):
        if byte == 0x0d:
            self._move(self.row, 0)
        elif byte in (0x0a, 0x0b, 0x0c):
            self.wrap_pending = False
            self._line_feed()
        elif byte == 0x08:
            self._move(self.row, self.column - 1)
        elif byte == 0x09:
            self._move(self.row, min((self.column // 8 + 1) * 8, COLUMNS - 1))
        elif byte == 0x0e:
            self.shift_out = True
        elif byte == 0x0f:
            self.shift_out = False
        elif byte in (0x07, 0x00):
            pass
        else:
            self._note(seq)

    def _escape(self, final, seq):
        if final == "7":
            self.saved = (self.row, self.column)
        elif final == "8":
            self._move(*self.saved)
        elif final == "M":
            if self.row == self.top:
                self._scroll_down(1)
            else:
                self._move(self.row - 1, self.column)
        elif final == "D":
            self._line_feed()
        elif final == "E":
            self._move(self.row, 0)
            self._line_feed()
        elif final in "=>":
            pass  # keypad modes: our keys are sent the same either way
        elif final == "c":
            self.__init__()
        else:
            self._note(seq)

    def _sgr(self, params):
        fg, bg, bold, dim, ul, blink, rev = self.attr
        values = [int(p) if p else 0 for p in params.split(b";")] if params else [0]
        i = 0
        while i < len(values):
            v = values[i]
            if v == 0:
                fg, bg, bold, dim, ul, blink, rev = DEFAULT_ATTR
            elif v == 1: bold = True
            elif v == 2: dim = True
            elif v == 4: ul = True
            elif v == 5: blink = True
            elif v == 7: rev = True
            elif v == 22: bold = dim = False
            elif v == 24: ul = False
            elif v == 25: blink = False
            elif v == 27: rev = False
            elif 30 <= v <= 37 or 90 <= v <= 97 or v == 39: fg = v
            elif 40 <= v <= 47 or 100 <= v <= 107 or v == 49: bg = v
            elif v in (38, 48) and i + 1 < len(values):
                width = 3 if values[i + 1] == 5 else 5
                colour = tuple(values[i:i + width])
                if v == 38: fg = colour
                else: bg = colour
                i += width - 1
            i += 1
        self.attr = (fg, bg, bold, dim, ul, blink, rev)

    def _csi(self, priv, params, inter, final, seq):
        final = chr(final[0])
        if priv == b"?":
            if final in "hl":
                on = final == "h"
                for mode in params.split(b";"):
                    if mode == b"25": self.cursor_visible = on
                    elif mode == b"7": self.auto_wrap = on
                    elif mode == b"1": self.app_cursor_keys = on
                    # alternate screen, mouse, bracketed paste: no cell of ours changes
            else:
                self._note(seq)
            return
        if priv or inter:
            if not (inter == b" " and final == "q"):  # cursor shape only
                self._note(seq)
            return
        args = [int(p) if p.isdigit() else 0 for p in params.split(b";")] if params else []
        n = args[0] if args and args[0] > 0 else 1
        if final in "Hf":
            row = args[0] if len(args) > 0 and args[0] else 1
            col = args[1] if len(args) > 1 and args[1] else 1
            self._move(row - 1, col - 1)
        elif final == "A": self._move(self.row - n, self.column)
        elif final in "Be": self._move(self.row + n, self.column)
        elif final in "Ca": self._move(self.row, self.column + n)
        elif final == "D": self._move(self.row, self.column - n)
        elif final in "G`": self._move(self.row, n - 1)
        elif final == "d": self._move(n - 1, self.column)
        elif final == "J":
            mode = args[0] if args else 0
            if mode == 0:
                self._erase(self.row, self.column, COLUMNS - 1)
                for r in range(self.row + 1, ROWS): self._erase(r, 0, COLUMNS - 1)
            elif mode == 1:
                for r in range(0, self.row): self._erase(r, 0, COLUMNS - 1)
                self._erase(self.row, 0, self.column)
            else:
                for r in range(ROWS): self._erase(r, 0, COLUMNS - 1)
        elif final == "K":
            mode = args[0] if args else 0
            first, last = {0: (self.column, COLUMNS - 1), 1: (0, self.column)}.get(mode, (0, COLUMNS - 1))
            self._erase(self.row, first, last)
        elif final == "X":
            self._erase(self.row, self.column, min(COLUMNS - 1, self.column + n - 1))
        elif final == "b":  # REP: repeat the last character
            last = self.cells[self.row][self.column - 1][0] if self.column else " "
            for _ in range(n): self._put(last)
        elif final == "@":
            row = self.cells[self.row]
            row[self.column:] = ([self._blank()] * n + row[self.column:])[:COLUMNS - self.column]
            self.cells_sent += n
        elif final == "P":
            row = self.cells[self.row]
            row[self.column:] = (row[self.column + n:] + [self._blank()] * n)[:COLUMNS - self.column]
            self.cells_sent += n
        elif final == "L" or final == "M":
            saved_top = self.top
            self.top = self.row
            (self._scroll_down if final == "L" else self._scroll_up)(n)
            self.top = saved_top
        elif final == "S": self._scroll_up(n)
        elif final == "T": self._scroll_down(n)
        elif final == "m": self._sgr(params)
        elif final == "r":
            self.top = (args[0] - 1) if args and args[0] else 0
            self.bottom = (args[1] - 1) if len(args) > 1 and args[1] else ROWS - 1
            self._move(0, 0)
        elif final == "s": self.saved = (self.row, self.column)
        elif final == "u": self._move(*self.saved)
        elif final in "lhtn":
            pass  # ANSI modes (insert mode off), window ops, status reports
        else:
            self._note(seq)


# ============================================================================
# Running a program in a pseudo-terminal
# ============================================================================

def now():
    return time.perf_counter()


class Session:
    """One program in its own 80x25 pseudo-terminal, with a Terminal model of its output."""

    def __init__(self, argv, cwd):
        self.term = Terminal()
        self.log = []           # (time, bytes) of every read
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        slave_name = os.ttyname(slave)
        env = {"TERM": "xterm", "LANG": "C.UTF-8", "PATH": "/usr/local/bin:/usr/bin:/bin",
               "HOME": cwd}
        self.started = now()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.setsid()
                fd = os.open(slave_name, os.O_RDWR)  # becomes the controlling terminal
                os.close(slave)
                for target in (0, 1, 2):
                    os.dup2(fd, target)
                if fd > 2:
                    os.close(fd)
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        os.close(slave)
        self.pid = pid
        self.master = master
        self.pidfd = os.pidfd_open(pid)
        self.exit_status = None
        self.exited_at = None
        self.eof = False

    # --- output -------------------------------------------------------------
    def _read_once(self, timeout):
        """Waits up to `timeout` for output; returns (time, bytes) or None. Notes an exit."""
        if self.eof:
            if self.exit_status is None:
                self._reap(timeout)
            return None
        wanted = [self.master] + ([self.pidfd] if self.exit_status is None else [])
        ready, _, _ = select.select(wanted, [], [], max(timeout, 0))
        if self.master in ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            at = now()
            if not data:
                self.eof = True
                return None
            self.log.append((at, data))  # fed to the model after the burst, so that
            # parsing never delays the time stamp of a later read
            return at, data
        if self.pidfd in ready:
            self._reap(0)
        return None

    def burst(self, quiet, first_wait):
        """Waits up to `first_wait` seconds for output, then reads until it has been quiet
        for `quiet` seconds or the program has ended. Returns (bytes, time of the last byte,
        or None when nothing came)."""
        out, last = b"", None
        deadline = now() + first_wait
        give_up = deadline + 10 * first_wait  # for a program that never stops writing
        while True:
            wait = quiet if last is not None else deadline - now()
            got = self._read_once(wait)
            if got:
                last, out = got[0], out + got[1]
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
# The two programs
# ============================================================================

class Program:
    name = ""
    def argv(self): raise NotImplementedError
    def workdir(self): raise NotImplementedError
    def first_screen_problem(self, term): return None
    def prepare_keys(self, session): return None
    def key(self, index, term): raise NotImplementedError
    def key_problem(self, index, term): return None


class Ours(Program):
    name = "nuvasetup"

    def __init__(self, binary, folder):
        self.binary = binary
        self.folder = folder

    def argv(self):
        return [self.binary]

    def workdir(self):
        return self.folder

    def first_screen_problem(self, term):
        if not (term.cursor_visible and (term.row, term.column) == (7, 25)):
            return f"cursor not shown at row 8 col 26 (at row {term.row + 1} col {term.column + 1}, " \
                   f"{'shown' if term.cursor_visible else 'hidden'})"
        if term.text(25, 48, 57) != "(Up, Down)":
            return "events hint line missing on row 25"
        return None

    def prepare_keys(self, session):
        """Tab once, to the Colour field."""
        session.send(b"\t")
        session.burst(KEY_QUIET, KEY_LIMIT)
        term = session.term
        if term.text(25, 33, 50) != "(Tab, Left, Right)" or (term.row + 1, term.column + 1) != (10, 26):
            return "Tab did not reach the Colour field (field hint line and cursor at row 10 col 26)"
        return None

    def key(self, index, term):
        return b"\x1bOC" if term.app_cursor_keys else b"\x1b[C"  # Right, as xterm sends it

    def key_problem(self, index, term):
        expected = COLOUR_SLOTS[(index + 1) % 3]  # Scheme 1 to start with; Right wraps
        marks = [c for c in COLOUR_SLOTS if term.text(COLOUR_ROW, c, c) == "*"]
        if marks != [expected] or (term.row + 1, term.column + 1) != (COLOUR_ROW, expected):
            return f"after Right #{index + 1}: asterisk at {marks}, cursor at row {term.row + 1} " \
                   f"col {term.column + 1}, expected both at col {expected}"
        return None


class Peer(Program):
    name = "dialog"

    def __init__(self, path, folder):
        self.path = path
        self.folder = folder  # also its HOME: no ~/.dialogrc there

    def argv(self):
        return [self.path] + PEER_ARGS

    def workdir(self):
        return self.folder

    def first_screen_problem(self, term):
        screen = term.screen_text()
        if "Cycling" not in screen or "Cancel" not in screen:
            return "checklist not on screen"
        return None

    def key(self, index, term):
        # The list does not wrap: a Down at the last item changes nothing and could not be
        # timed, so the highlight goes down, down, up, up, ... and every key moves it.
        arrow = "B" if index % 4 < 2 else "A"
        return (b"\x1bO" if term.app_cursor_keys else b"\x1b[") + arrow.encode()


# ============================================================================
# Measurements
# ============================================================================

def timed_run(program, keys):
    """One sequential run: first screen, keys, peak memory, Esc to exit."""
    r = {"problems": []}
    s = Session(program.argv(), program.workdir())
    try:
        out, last = s.burst(START_QUIET, START_LIMIT)
        if not s.alive():
            r["problems"].append(f"ended during start-up with exit code {s.exit_status} "
                                 f"after {len(out)} bytes")
            return r
        if last is None:
            r["problems"].append(f"drew nothing within {START_LIMIT:.0f} s")
            return r
        problem = program.first_screen_problem(s.term)
        if problem:
            r["problems"].append("first screen: " + problem)
        r["startup_ms"] = (last - s.started) * 1000
        r["first_byte_ms"] = (s.log[0][0] - s.started) * 1000
        r["first_screen_bytes"] = len(out)
        r["first_screen_writes"] = s.write_calls()

        problem = program.prepare_keys(s)
        if problem:
            r["problems"].append(problem)
        latencies, key_bytes, sent, changed, writes = [], [], [], [], []
        for i in range(keys):
            if not s.alive():
                r["problems"].append(f"ended after {i} keys with exit code {s.exit_status}")
                break
            before = s.term.snapshot()
            s.term.cells_sent = 0
            calls = s.write_calls()
            written = s.send(program.key(i, s.term))
            out, last = s.burst(KEY_QUIET, KEY_LIMIT)
            if last is None:
                r["problems"].append(f"key #{i + 1} drew nothing within {KEY_LIMIT:g} s")
                continue
            latencies.append((last - written) * 1000)
            key_bytes.append(len(out))
            sent.append(s.term.cells_sent)
            changed.append(Terminal.changed_cells(before, s.term.cells))
            writes.append(s.write_calls() - calls)
            problem = program.key_problem(i, s.term)
            if problem and len(r["problems"]) < 5:
                r["problems"].append(problem)
        if latencies:
            r["key_ms"] = statistics.median(latencies)
            r["key_ms_all"] = latencies
            r["key_bytes"] = key_bytes
            r["key_cells_sent"] = sent
            r["key_cells_changed"] = changed
            r["key_writes"] = writes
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


def idle_runs(programs, runs, idle_seconds):
    """Starts `runs` instances of every program at once, lets them wait for a key for
    `idle_seconds`, and returns each instance's processor use over that wait."""
    sessions = []
    try:
        for _ in range(runs):
            for p in programs:
                sessions.append((p, Session(p.argv(), p.workdir())))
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
        for base in (git, os.path.join(git, "..")):
            path = os.path.join(base, ref)
            if os.path.exists(path):
                with open(path) as f:
                    return f.read().strip() + f" ({ref.rsplit('/', 1)[-1]})"
        with open(os.path.join(git, "packed-refs")) as f:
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


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="nuvasetup against dialog in an 80x25 pseudo-terminal")
    ap.add_argument("--binary", default=os.path.join(top, "build-bench", "nuvasetup"))
    ap.add_argument("--peer", default="/usr/bin/dialog")
    ap.add_argument("--runs", type=int, default=15, help="runs of each program (at least 15 for the table)")
    ap.add_argument("--keys", type=int, default=100, help="keys timed in each run")
    ap.add_argument("--idle", type=float, default=5.0, help="seconds of waiting for a key")
    ap.add_argument("--json", help="also write every figure to this file")
    args = ap.parse_args()

    info = machine_info(args.binary, top)
    print("NUVA Setup benchmark")
    for k in ("commit", "binary", "binary_sha256", "binary_built", "nproc", "cpu", "kernel"):
        print(f"  {k:14} {info[k]}")
    print(f"  {'runs':14} {args.runs} of each, {args.keys} keys a run, {args.idle:g} s idle"
          + ("  (fewer than 15: a trial, not a figure to quote)" if args.runs < 15 else ""))
    print()

    folder = make_folder()
    ours, peer = Ours(args.binary, folder), Peer(args.peer, folder)
    programs = [ours, peer]
    runs = {p.name: [] for p in programs}
    try:
        for i in range(args.runs):
            for p in programs:  # interleaved, so that both see the same machine
                # Fresh data files each run: a run must not see what an earlier one did.
                with open(os.path.join(folder, "rwc.cnf"), "wb") as f:
                    f.write(SETTINGS_LINE)
                result = timed_run(p, args.keys)
                with open(os.path.join(folder, "rwc.cnf"), "rb") as f:
                    if f.read() != SETTINGS_LINE:
                        result["problems"].append("rwc.cnf changed, though Esc leaves without saving")
                runs[p.name].append(result)
            progress(f"timed runs {i + 1}/{args.runs}")
        progress(f"idle runs ({args.runs} of each at once, {args.idle:g} s)")
        idle = idle_runs(programs, args.runs, args.idle)
        progress("")
    finally:
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        os.rmdir(folder)

    def per_run(name, key):
        return stats([r.get(key) for r in runs[name]])

    def per_key(name, key):
        return stats([v for r in runs[name] for v in r.get(key, [])])

    def redundant(name):
        return stats([s - c for r in runs[name]
                      for s, c in zip(r.get("key_cells_sent", []), r.get("key_cells_changed", []))])

    def idle_figure(name, key):
        return stats([x.get(key) for x in idle[name]])

    rows = [
        ("start to first screen (ms)", lambda n: per_run(n, "startup_ms"), 2),
        ("  of it, start to first byte (ms)", lambda n: per_run(n, "first_byte_ms"), 2),
        ("peak resident memory VmHWM (KiB)", lambda n: per_run(n, "peak_rss_kib"), 0),
        (f"idle {args.idle:g} s: processor ticks", lambda n: idle_figure(n, "ticks"), 0),
        (f"idle {args.idle:g} s: processor time (us)", lambda n: idle_figure(n, "cpu_us"), 0),
        (f"idle {args.idle:g} s: wake-ups", lambda n: idle_figure(n, "wakeups"), 0),
        (f"idle {args.idle:g} s: bytes sent", lambda n: idle_figure(n, "bytes"), 0),
        (f"key latency, run median of {args.keys} (ms)", lambda n: per_run(n, "key_ms"), 3),
        ("key latency, every key (ms)", lambda n: per_key(n, "key_ms_all"), 3),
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
    print(f"{'figure: median [min-max]':{width}}  {ours.name:>26}  {peer.name:>26}  ours/peer")
    for label, get, digits in rows:
        a, b = get(ours.name), get(peer.name)
        table.append({"figure": label, ours.name: a, peer.name: b, "ratio": ratio(a, b)})
        print(f"{label:{width}}  {fmt(a, digits):>26}  {fmt(b, digits):>26}  {ratio(a, b)}")
    print()
    print("  ours: Tab once to Colour, then Right; dialog: Down, Down, Up, Up, ... in the checklist")
    print(f"  exit codes after Esc: ours {sorted({r.get('exit_code') for r in runs[ours.name]}, key=str)}, "
          f"dialog {sorted({r.get('exit_code') for r in runs[peer.name]}, key=str)}")

    def goal(text, met):
        print(f"  [{'met ' if met else 'MISS' if met is False else ' ?  '}] {text}")

    def cmp(key_fn):
        a, b = key_fn(ours.name), key_fn(peer.name)
        return None if a is None or b is None else a[0] <= b[0]

    print()
    print("goals")
    goal("start-up at most the peer's (median)", cmp(lambda n: per_run(n, "startup_ms")))
    goal("key latency at most the peer's (median)", cmp(lambda n: per_run(n, "key_ms")))
    goal("peak memory at most the peer's (median)", cmp(lambda n: per_run(n, "peak_rss_kib")))
    ticks = idle_figure(ours.name, "ticks")
    goal("0 processor ticks while waiting for a key (every run)", None if ticks is None else ticks[2] == 0)
    esc = per_run(ours.name, "esc_exit_ms")
    goal("Esc ends the program in 25-30 ms (median)", None if esc is None else 25 <= esc[0] <= 30)
    red = redundant(ours.name)
    goal("a key's update sends only the cells it changed (every key)", None if red is None else red[2] == 0)

    problems = [(p.name, i + 1, msg) for p in programs for i, r in enumerate(runs[p.name])
                for msg in r["problems"]]
    problems += [(name, i + 1, "idle: " + x["problem"]) for name in idle
                 for i, x in enumerate(idle[name]) if "problem" in x]
    if problems:
        print()
        print("problems seen (first 12)")
        for name, run, msg in problems[:12]:
            print(f"  {name} run {run}: {msg}")
    unknown = {}
    for p in programs:
        for r in runs[p.name]:
            for k, v in r.get("unknown", {}).items():
                unknown[(p.name, k)] = unknown.get((p.name, k), 0) + v
    if unknown:
        print()
        print("sequences the terminal model did not follow (cell counts may be off)")
        for (name, seq), count in sorted(unknown.items())[:12]:
            print(f"  {name}: {seq!r} x{count}")

    if args.json:
        with open(args.json, "w") as f:
            json.dump({"machine": info, "table": table, "runs": runs, "idle": idle}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
