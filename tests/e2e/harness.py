"""End-to-end harness: runs the real nuvasetup binary in a tmux pane and reads the
screen back through tmux (capture-pane), an emulator that is not ours.

Each Run owns a temporary directory and a tmux server on its own socket, so test
files can run in parallel. Nothing here sleeps for a fixed time to let the program
catch up: every wait polls with a deadline.

Run one file by hand with: NUVASETUP=build/nuvasetup python3 tests/e2e/test_help.py
"""
import atexit
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The terminal model is shared with the benchmark. BLINK is re-exported for the tests.
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from vtmodel import BLANK, BLINK, Cell, Screen, parse_capture  # noqa: E402

LAUNCHER = os.path.join(HERE, "launcher.py")
SKIP = 77
WAIT_SECONDS = 6.0
POLL_SECONDS = 0.02
ESC_QUIET_SECONDS = 0.08  # a lone Esc counts once 25 ms pass with no further byte

VALID_OVL = b'"NUVA","1.0","Runner",42,"km",7\r\n'
VALID_CNF = b'"1","2","3","1","1"\r\n'


def binary_path():
    path = os.environ.get("NUVASETUP")
    if not path:
        path = os.path.join(HERE, "..", "..", "build", "nuvasetup")
    return os.path.abspath(path)


def why_not_runnable():
    if shutil.which("tmux") is None:
        return "tmux is not installed"
    if not os.access(binary_path(), os.X_OK):
        return "no nuvasetup binary at %s (set NUVASETUP)" % binary_path()
    return None


def every_test_must_run():
    """NUVA_REQUIRE_ALL=1, as tests/run-all sets it: a test that cannot run is a failure."""
    return os.environ.get("NUVA_REQUIRE_ALL") == "1"


def cannot_run(testcase, reason):
    """A test that cannot run here: skipped, or failed where every test must run."""
    if every_test_must_run():
        testcase.fail("cannot run: %s (NUVA_REQUIRE_ALL=1)" % reason)
    testcase.skipTest(reason)


def main(why_not=why_not_runnable):
    """Runs the file's tests; exit 77 when every test was skipped. With NUVA_REQUIRE_ALL=1
    (as tests/run-all sets it) a test that cannot run is a failure, not a reason to skip.
    `why_not` tells why the file's tests cannot run here at all, or None."""
    reason = why_not()
    if reason:
        if every_test_must_run():
            print("failed: " + reason + " (NUVA_REQUIRE_ALL=1)")
            sys.exit(1)
        print("skipped: " + reason)
        sys.exit(SKIP)
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIP)
    sys.exit(0)


# --- Expected pictures ----------------------------------------------------------

class Picture:
    """An expected screen built cell by cell: characters with PC ink and paper."""

    def __init__(self, rows=25, columns=80):
        self.rows = [[BLANK] * columns for _ in range(rows)]

    def put(self, row, column, text, ink, paper):
        for i, ch in enumerate(text):
            self.rows[row - 1][column - 1 + i] = Cell(ch, ink, paper)

    def at(self, row, column):
        return self.rows[row - 1][column - 1]


# What a screen shows, as predicates for Run.wait: which field has the focus, and where.
TOP_FRAME = "╔" + "═" * 42 + "╗"


def on_event(column):
    return lambda s: s.text(25) == EVENTS_HINT and s.cursor == (8, column)


def running_code(code):
    return lambda s: s.text(25) == EVENTS_HINT and s.at(8, 26).ch == code


def colour_field(s):
    return s.text(25) == FIELD_HINT and s.cursor == (10, 26)


def sound_field(s):
    return s.text(25) == FIELD_HINT and s.cursor == (12, 26)


def cancel_box(s):
    return s.text(25, 1, 79) == ACTION_HINT and s.at(18, 44)[1:3] == (15, 3)


def help_open(s):
    return s.text(2, 1, 44) == TOP_FRAME and s.text(25) == HELP_HINT


def differences(screen, picture, rows=None, limit=12):
    """Cells where the screen differs from the picture (characters, colours, extra attributes)."""
    found = []
    for r in rows or range(1, len(picture.rows) + 1):
        for c in range(1, len(picture.rows[0]) + 1):
            got, want = screen.at(r, c), picture.at(r, c)
            if (got.ch, got.ink, got.paper) != (want.ch, want.ink, want.paper) or got.attrs:
                found.append("(%d,%d) got %r ink %s paper %s%s, want %r ink %s paper %s" % (
                    r, c, got.ch, got.ink, got.paper,
                    " attrs " + ",".join(sorted(got.attrs)) if got.attrs else "",
                    want.ch, want.ink, want.paper))
    if len(found) > limit:
        found = found[:limit] + ["... %d more" % (len(found) - limit)]
    return found


SHADE = "\u2592"

SETUP_DIALOG_TEMPLATE = [
    "╔═════════════════════════════════════════════════════════╗",
    "║                        S E T U P                        ║",
    "║                                                         ║",
    "║                Configuration Parameters                 ║",
    "║                ────────────────────────                 ║",
    "║  Events: <  ( ) Running   ( ) Walking   ( ) Cycling  >  ║",
    "║                                                         ║",
    "║  Color:  <  ( ) Scheme 1   ( ) Scheme 2   ( ) Mono  >   ║",
    "║                                                         ║",
    "║  Sound:  <  ( ) On   ( ) Off  >                         ║",
    "║                                                         ║",
    "║                                                         ║",
    "║                                                         ║",
    "╠═════════════════════════════════════════════════════════╣",
    "║                                                         ║",
    "║              ┌────────╖        ┌────────╖               ║",
    "║              │  Save  ║        │ Cancel ║               ║",
    "║              ╘════════╝        ╘════════╝               ║",
    "║                                                         ║",
    "╚═════════════════════════════════════════════════════════╝",
]
assert all(len(row) == 59 for row in SETUP_DIALOG_TEMPLATE)


def spaced(length, *words):
    """A hint line: blanks with each (column, word) placed."""
    line = [" "] * length
    for column, word in words:
        line[column - 1:column - 1 + len(word)] = word
    return "".join(line)


EVENTS_HINT = spaced(80, (3, "Esc"), (26, "(Tab, Left, Right)"), (48, "(Up, Down)"))
FIELD_HINT = spaced(80, (3, "Esc"), (33, "(Tab, Left, Right)"))
ACTION_HINT = spaced(69, (3, "Esc"), (37, "(Tab)")) + "\u25c4\u2500\u2518 Enter "
HELP_HINT = spaced(80, (37, "Esc"))

# Palette slots per scheme code, and the highlight pair (Mono uses a fixed 15 on 7).
PALETTES = {
    "1": dict(inkText=0, inkTitle=3, inkStatus=7, inkActive=15, paperBackdrop=1,
              paperDialog=3, paperMessage=0, highlight=(15, 3), name="Scheme 1"),
    "2": dict(inkText=0, inkTitle=3, inkStatus=7, inkActive=15, paperBackdrop=4,
              paperDialog=6, paperMessage=0, highlight=(15, 6), name="Scheme 2"),
    "3": dict(inkText=0, inkTitle=0, inkStatus=0, inkActive=0, paperBackdrop=7,
              paperDialog=7, paperMessage=7, highlight=(15, 7), name="Mono"),
}

COLOR_SLOTS = {1: 26, 2: 41, 3: 56}
SOUND_SLOTS = {1: 26, 2: 35}
EVENT_CELLS = (26, 40, 54)


def setup_screen(scheme, codes=("1", "2", "3"), color_choice=1, sound_choice=1):
    """The setup screen as OpenSetupDialog leaves it, with the Events stop active."""
    p = PALETTES[scheme]
    pic = Picture()
    backdrop = (p["inkText"], p["paperBackdrop"])
    dialog = (p["inkText"], p["paperDialog"])
    for row in range(2, 26):
        pic.put(row, 1, SHADE * 80, *backdrop)
    pic.put(1, 1, " F1-Help     ", p["inkStatus"], p["paperBackdrop"])
    pic.put(1, 14, " " * 67, p["inkTitle"], p["paperBackdrop"])
    for row in range(4, 24):
        pic.put(row, 70, "  ", 0, 0)
    pic.put(23, 13, " " * 57, 0, 0)
    for i, text in enumerate(SETUP_DIALOG_TEMPLATE):
        pic.put(3 + i, 11, text, *dialog)
    pic.put(10, COLOR_SLOTS.get(color_choice, 56), "*", *dialog)
    pic.put(12, SOUND_SLOTS.get(sound_choice, 35), "*", *dialog)
    for column, code in zip(EVENT_CELLS, codes):
        pic.put(8, column, code, *dialog)
    pic.put(8, 22, "<", *p["highlight"])
    pic.put(8, 66, ">", *p["highlight"])
    pic.put(25, 1, EVENTS_HINT, p["inkStatus"], p["paperBackdrop"])
    return pic


def at_save_box(scheme, color_choice=1):
    """The setup screen with the focus on the Save box: its frame and first letter
    highlighted, the action hint line on row 25."""
    p = PALETTES[scheme]
    dialog = (p["inkText"], p["paperDialog"])
    pic = setup_screen(scheme, color_choice=color_choice)
    pic.put(8, 22, "<", *dialog)
    pic.put(8, 66, ">", *dialog)
    for row, text in ((18, "┌────────╖"), (19, "│  S     ║"), (20, "╘════════╝")):
        pic.put(row, 26, text, *p["highlight"])
    pic.put(19, 30, "ave", *dialog)  # the first letter alone is highlighted
    pic.put(25, 1, ACTION_HINT, p["inkStatus"], p["paperBackdrop"])
    return pic


def left_at_save(scheme, color_choice):
    """The screen after Enter on Save: the box stays active and the last cell has its
    shade back."""
    p = PALETTES[scheme]
    pic = at_save_box(scheme, color_choice)
    pic.put(25, 80, SHADE, p["inkText"], p["paperBackdrop"])
    return pic


# --- Stand-ins for the main program ------------------------------------------------

# Records what it was handed into files in its current directory, prints nothing
# (so the pane keeps the setup program's last picture), and ends with exit code 7.
STANDIN_C = r"""
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
extern char **environ;
static void dump(const char *name, char **list, int count) {
  FILE *f = fopen(name, "wb");
  for (int i = 0; count < 0 ? list[i] != 0 : i < count; i++)
    fwrite(list[i], 1, strlen(list[i]) + 1, f);
  fclose(f);
}
int main(int argc, char **argv) {
  char cwd[4096];
  dump("handover.argv", argv, argc);
  dump("handover.env", environ, -1);
  FILE *f = fopen("handover.cwd", "wb");
  if (getcwd(cwd, sizeof cwd)) fputs(cwd, f);
  fclose(f);
  /* The descriptors it inherited, other than the one listing them and the file written. */
  f = fopen("handover.fds", "wb");
  DIR *d = opendir("/proc/self/fd");
  struct dirent *e;
  while (d && (e = readdir(d)) != 0) {
    int fd = atoi(e->d_name);
    if (e->d_name[0] != '.' && fd != dirfd(d) && fd != fileno(f)) fprintf(f, "%d\n", fd);
  }
  if (d) closedir(d);
  fclose(f);
  /* The signals it was started with ignored, as the kernel lists them (SigIgn, in hex). */
  char line[256];
  FILE *status = fopen("/proc/self/status", "r");
  f = fopen("handover.sigign", "wb");
  while (status && fgets(line, sizeof line, status))
    if (strncmp(line, "SigIgn:", 7) == 0) fputs(line + 7, f);
  if (status) fclose(status);
  fclose(f);
  return 7;
}
"""

# The same as a #! script; the kernel hands a script the executed path as $0, so
# argv[0] itself cannot be seen here.
STANDIN_SH = """#!/bin/sh
printf '%s\\0' "$0" "$@" > handover.argv
env -0 > handover.env
pwd -P | tr -d '\\n' > handover.cwd
exit 7
"""

_compiled = {}


def compiled(compiler, name, source, suffix=""):
    """Path of a helper program built once per test process from the C `source`."""
    if (compiler, name) not in _compiled:
        d = tempfile.mkdtemp(prefix="nuva-e2e-cc-")
        atexit.register(shutil.rmtree, d, True)
        src = os.path.join(d, name + ".c")
        with open(src, "w") as f:
            f.write(source)
        out = os.path.join(d, name + suffix)
        subprocess.run([compiler, "-O1", "-o", out, src], check=True)
        _compiled[(compiler, name)] = out
    return _compiled[(compiler, name)]


def compiled_standin():
    """Path of the compiled stand-in, built once per test process; None without a compiler."""
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    return compiled(cc, "standin", STANDIN_C) if cc else None


# --- One run of the program -----------------------------------------------------------

class Run:
    """A temporary directory with the data files, and nuvasetup running in tmux there."""

    _count = 0

    def __init__(self, testcase, cnf=VALID_CNF, ovl=VALID_OVL, main_program="c"):
        Run._count += 1
        self.testcase = testcase
        self.base = tempfile.mkdtemp(prefix="nuva-e2e-")
        self.work = os.path.join(self.base, "work")   # the current directory: drive C
        self.control = os.path.join(self.base, "ctl")
        os.mkdir(self.work)
        os.mkdir(self.control)
        assert drive_of(self.work) != "A", self.work
        self.socket = "nuva-e2e-%d-%d" % (os.getpid(), Run._count)
        self.started = False
        self.launcher_pid = None
        self.socket_path = None
        self.esc_sent_at = None
        testcase.addCleanup(self.close)
        if ovl is not None:
            self.write("rwc.ovl", ovl)
        if cnf is not None:
            self.write("rwc.cnf", cnf)
        if main_program:
            self.install_main_program(main_program)

    # Files of the working directory (or of any directory given).
    def path(self, name, directory=None):
        return os.path.join(directory or self.work, name)

    def write(self, name, data, directory=None):
        with open(self.path(name, directory), "wb") as f:
            f.write(data)

    def read(self, name, directory=None):
        with open(self.path(name, directory), "rb") as f:
            return f.read()

    def exists(self, name, directory=None):
        return os.path.lexists(self.path(name, directory))

    def install_main_program(self, kind="c", name="NUVA.EXE", directory=None):
        target = self.path(name, directory)
        source = compiled_standin() if kind == "c" else None
        if source:
            shutil.copyfile(source, target)
        else:
            with open(target, "w") as f:
                f.write(STANDIN_SH)
        os.chmod(target, 0o755)
        return target

    # Starting and stopping.
    def tmux(self, *args, check=True):
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TMUX", None)
        env.pop("STY", None)  # a GNU screen the tests run in is not the terminal the program sees
        proc = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and proc.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), proc.stderr.decode()))
        return proc.stdout.decode("utf-8", "replace")

    def launch_command(self, args=(), env=None, stdout=None, cwd=None, close=(),
                       file_size_limit=None, ignore=()):
        """Writes the launcher's orders and returns the command that runs the launcher."""
        extra = {"LANG": b"C.UTF-8", "LC_ALL": b"C.UTF-8"}
        for k, v in (env or {}).items():
            extra[k] = v if isinstance(v, bytes) else v.encode()
        orders = {
            "binary": binary_path(),
            "args_hex": [(a if isinstance(a, bytes) else a.encode()).hex() for a in args],
            "cwd": cwd or self.work,
            "env_hex": {k: v.hex() for k, v in extra.items()},
            "env_remove": ["TMUX", "TMUX_PANE"],
            "stdout": stdout,
            "close": list(close),
            "file_size_limit": file_size_limit,
            "ignore": list(ignore),
            "control": self.control,
            "owner": os.getpid(),
            "socket": self.socket,
        }
        path = os.path.join(self.control, "orders.json")
        with open(path, "w") as f:
            json.dump(orders, f)
        return "%s %s %s" % (shlex.quote(sys.executable), shlex.quote(LAUNCHER), shlex.quote(path))

    def start(self, args=(), env=None, stdout=None, cwd=None, command=None, size=(80, 25),
              close=(), file_size_limit=None, ignore=()):
        """Starts the program in a new tmux server; `command` replaces the plain launcher
        command (it must end by exec'ing the launcher command it is given). The program
        starts with the standard files `close` closed, a file-size limit in bytes, and the
        signals named in `ignore` ignored."""
        launch = self.launch_command(args=args, env=env, stdout=stdout, cwd=cwd, close=close,
                                     file_size_limit=file_size_limit, ignore=ignore)
        shell_command = "exec " + (command(launch) if command else launch)
        bells = os.path.join(self.control, "bells")
        self.tmux("new-session", "-d", "-s", "nuva", "-x", str(size[0]), "-y", str(size[1]),
                  shell_command, ";",
                  "set-option", "-g", "remain-on-exit", "on", ";",
                  "set-hook", "-g", "alert-bell",
                  "run-shell %s" % shlex.quote("echo bell >> " + shlex.quote(bells)))
        self.started = True
        self.launcher_pid, self.socket_path = self.pane("#{pane_pid} #{socket_path}").split(" ", 1)
        self.launcher_pid = int(self.launcher_pid)
        return self

    def close(self):
        if os.path.isdir(self.control):
            open(os.path.join(self.control, "release"), "w").close()
        if self.started:
            self.tmux("kill-server", check=False)
            # The program is killed only while the launcher has not reaped it (so the
            # id is still its own); the launcher only while it still runs launcher.py.
            pid = self.program_pid(wait=False)
            if pid and self.status() is None and not wait_gone(pid, 3.0):
                kill_quietly(pid, signal.SIGKILL)
            if self.launcher_pid and not wait_gone(self.launcher_pid, 3.0) and \
                    b"launcher.py" in command_line(self.launcher_pid):
                kill_quietly(self.launcher_pid, signal.SIGKILL)
            if self.socket_path:  # tmux leaves its socket file behind
                try:
                    os.remove(self.socket_path)
                except OSError:
                    pass
        shutil.rmtree(self.base, ignore_errors=True)

    # Reading the pane.
    def pane(self, fmt):
        return self.tmux("display-message", "-p", "-t", "nuva", fmt).rstrip("\n")

    def screen(self):
        raw = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "nuva")
        info = self.pane("#{cursor_y} #{cursor_x} #{cursor_flag}").split()
        cursor = (int(info[0]) + 1, int(info[1]) + 1) if len(info) == 3 else None
        visible = info[2] == "1" if len(info) == 3 else None
        return parse_capture(raw, cursor=cursor, cursor_visible=visible)

    def wait(self, predicate, what, timeout=WAIT_SECONDS, explain=None):
        """Polls the screen until predicate(screen) holds; fails with the last screen.
        Once the program has ended nothing changes any more, so a few looks suffice."""
        deadline = time.monotonic() + timeout
        looks_after_end = 0
        while True:
            s = self.screen()
            if predicate(s):
                return s
            if self.status() is not None:
                looks_after_end += 1
            if time.monotonic() > deadline or looks_after_end > 3:
                detail = explain(s) if explain else ""
                self.testcase.fail("screen never showed %s (program status %s)\n%s\n%s" % (
                    what, self.status(), detail, s.dump()))
            time.sleep(POLL_SECONDS)

    def wait_text(self, row, column, text, timeout=WAIT_SECONDS):
        return self.wait(lambda s: s.text(row, column, column + len(text) - 1) == text,
                         "%r at row %d, column %d" % (text, row, column), timeout)

    def wait_picture(self, picture, rows=None, timeout=WAIT_SECONDS, what="the expected picture"):
        return self.wait(lambda s: not differences(s, picture, rows), what, timeout,
                         explain=lambda s: "\n".join(differences(s, picture, rows)))

    # Keys.
    def keys(self, *names, repeat=None):
        """Sends tmux key names in order; a lone Esc gets its quiet time before the next key.
        With `repeat`, the one key named is sent that many times at once."""
        if repeat is not None:
            self._send_raw(["-N", str(repeat)] + list(names))
            return
        batch = []
        for name in names:
            batch.append(name)
            if name in ("Escape", "Esc"):
                self._send_raw(batch)
                batch = []
                self.esc_sent_at = time.monotonic()
        if batch:
            self._send_raw(batch)

    def hex(self, data):
        self._send_raw(["-H"] + ["%02x" % b for b in data])
        if data.endswith(b"\x1b"):
            self.esc_sent_at = time.monotonic()

    def _send_raw(self, args):
        if self.esc_sent_at is not None:
            left = ESC_QUIET_SECONDS - (time.monotonic() - self.esc_sent_at)
            if left > 0:
                time.sleep(left)
            self.esc_sent_at = None
        self.tmux("send-keys", "-t", "nuva", *args)

    def press_until_end(self, key, interval=0.3, timeout=WAIT_SECONDS):
        """Presses `key` until the program ends: the error report discards keys pressed
        during its pause, so the first press may not count. Returns the status."""
        deadline = time.monotonic() + timeout
        while True:
            self.keys(key)
            settle = time.monotonic() + interval
            while time.monotonic() < settle:
                if self.status() is not None:
                    return self.status()
                time.sleep(POLL_SECONDS)
            if time.monotonic() > deadline:
                self.testcase.fail("the program did not end on %s\n%s" % (
                    key, self.screen().dump()))

    # The program's process and how it ended.
    def program_pid(self, wait=True, timeout=WAIT_SECONDS):
        path = os.path.join(self.control, "pid")
        deadline = time.monotonic() + timeout
        while True:
            if os.path.exists(path):
                with open(path) as f:
                    return int(f.read())
            if not wait or time.monotonic() > deadline:
                return None
            time.sleep(POLL_SECONDS)

    def status(self):
        path = os.path.join(self.control, "status")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()

    def wait_status(self, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while self.status() is None:
            if time.monotonic() > deadline:
                self.testcase.fail("the program did not end within %.0f s\n%s" % (
                    timeout, self.screen().dump()))
            time.sleep(POLL_SECONDS)
        return self.status()

    def modes(self, which):
        with open(os.path.join(self.control, "modes." + which), "rb") as f:
            return f.read()

    def pane_exit_status(self, timeout=WAIT_SECONDS):
        """Lets the launcher end with the program's status and returns the exit status of
        the pane's process: as tmux reports it, or, while tmux has not yet collected it
        (it can lag behind under load), as the kernel holds it for the unreaped process."""
        open(os.path.join(self.control, "release"), "w").close()
        deadline = time.monotonic() + timeout
        while True:
            dead, status = (self.pane("#{pane_dead} #{pane_dead_status}") + " ").split(" ")[:2]
            if dead == "1" and status:
                return int(status)
            if process_state(self.launcher_pid) == "Z":
                return exit_status_of_zombie(self.launcher_pid)
            if time.monotonic() > deadline:
                self.testcase.fail("the pane did not end: dead %r, status %r, launcher %s" % (
                    dead, status, process_state(self.launcher_pid)))
            time.sleep(POLL_SECONDS)

    def bells(self):
        path = os.path.join(self.control, "bells")
        if not os.path.exists(path):
            return 0
        with open(path) as f:
            return len(f.read().split())

    def handover(self, directory=None):
        """What the stand-in main program recorded, or None when it never ran."""
        d = directory or self.work
        if not os.path.exists(os.path.join(d, "handover.cwd")):
            return None
        with open(os.path.join(d, "handover.argv"), "rb") as f:
            argv = f.read().split(b"\0")[:-1]
        with open(os.path.join(d, "handover.env"), "rb") as f:
            env = f.read().split(b"\0")[:-1]
        with open(os.path.join(d, "handover.cwd"), "rb") as f:
            cwd = f.read()
        fds = None  # only the compiled stand-in lists its descriptors and ignored signals
        if os.path.exists(os.path.join(d, "handover.fds")):
            with open(os.path.join(d, "handover.fds")) as f:
                fds = sorted(int(n) for n in f.read().split())
        ignored = None
        if os.path.exists(os.path.join(d, "handover.sigign")):
            with open(os.path.join(d, "handover.sigign")) as f:
                mask = int(f.read().strip() or "0", 16)
            ignored = {s for s in signal.valid_signals() if mask >> (int(s) - 1) & 1}
        return {"argv": argv, "env": env, "cwd": cwd, "fds": fds, "ignored": ignored}


def drive_of(path):
    first = path.strip("/").split("/")[0]
    return first.upper() if len(first) == 1 and first.isascii() and first.isalpha() else "C"


def process_state(pid):
    """The one-letter state of a process (R, S, T, Z...), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def exit_status_of_zombie(pid):
    """The exit status of an ended, unreaped process (the exit_code field of its stat)."""
    with open("/proc/%d/stat" % pid) as f:
        status = int(f.read().rsplit(")", 1)[1].split()[49])
    return (status >> 8) & 0xFF if status & 0x7F == 0 else 128 + (status & 0x7F)


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read()
    except OSError:
        return b""


def wait_gone(pid, timeout):
    deadline = time.monotonic() + timeout
    while process_state(pid) not in (None, "Z"):
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL_SECONDS)
    return True


def kill_quietly(pid, sig):
    try:
        os.kill(pid, sig)
    except OSError:
        pass


def wait_until(condition, what, testcase, timeout=WAIT_SECONDS):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            testcase.fail("timed out waiting for " + what)
        time.sleep(POLL_SECONDS)
