"""The program in a real terminal emulator under Xvfb, driven by real key presses: the
saved file after a scripted sequence of keys, the PC's colours of sample cells of each
scheme as the emulator paints them, and the cursor's shape and blinking and auto-wrap as
they were before the program started.

One emulator a run, named by NUVA_EMULATOR (ctest runs one test for each, label
`emulators`, in parallel). By hand:

    NUVASETUP=build/nuvasetup NUVA_EMULATOR=xterm python3 tests/e2e/emulator_matrix.py
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import emulators
import harness
from emulators import Emulator, cube_rgb, distance
from ptyrun import ANNOUNCEMENTS
from vtmodel import PC_256, PC_RGB

WAIT_SECONDS = 15.0      # for a picture to show under a software renderer on a busy machine
CHANGE_SECONDS = 8.0     # for the right colours once a picture has changed: one round trip
BLINK_SECONDS = 2.0      # long enough to see a cursor blink off and on again
TOLERANCE = 12           # per channel, for the emulator's own rounding
INK_TOLERANCE = 32       # a glyph's thin strokes may never reach the ink fully (mlterm's lines)

# The session inside the emulator: the wrapping line and the cursor before, each run of the
# program as the test allows it, the same line and the cursor after. Each step waits for
# the test's go-ahead file and leaves a file of its own.
SESSION = r"""#!/bin/sh
ctl=$1; work=$2; program=$3; runs=$4
stty -echo
# The test's folder gone, the test is over: the session ends with it.
wait_for() { while [ ! -e "$ctl/$1" ]; do [ -d "$ctl" ] || exit 1; sleep 0.05; done; }
# A line 20 cells longer than the terminal, on a red paper: it wraps onto a second row only
# while auto-wrap is on. The cursor stands after it, on row 2, column 21.
wrap_line() {
  cols=$(stty size | cut -d' ' -f2)
  printf '\033[H\033[2J\033[48;5;196m%*s\033[0m' $((cols + 20)) ''
  echo "$cols" > "$ctl/$1"
}
wait_for go.before
wrap_line before
cd "$work"
n=1
while [ "$n" -le "$runs" ]; do
  wait_for go.$n
  cp "$ctl/cnf.$n" rwc.cnf
  "$program"
  echo $? > "$ctl/status.$n"
  n=$((n + 1))
done
wrap_line after
wait_for go.end
"""

STANDIN = "#!/bin/sh\necho ran >> main.log\n"
RED = (255, 0, 0)  # index 196 of the 256-colour cube

SCHEME_CNF = {scheme: ('"1","2","3","%s","1"\r\n' % scheme).encode() for scheme in "123"}

# The keys of the run in Scheme 1, as X key names, and the settings they save: Home, End and
# PgUp do nothing; F1 opens the help and Esc closes it; the places become Running 2,
# Walking 1, Cycling 3 (keypad arrows with NumLock off among the plain ones); Mono and sound
# Off are chosen; Shift+Tab goes back a field; keypad Enter on Save saves and leaves.
EVENT_KEYS = ("KP_Down", "Right", "Up", "Left", "KP_Right", "KP_Left", "Right", "Tab")
OTHER_KEYS = ("KP_Right", "Right", "Tab", "Left", "shift+Tab", "Tab", "Tab", "KP_Enter")
SAVED = b'"2","1","3","3","2"\r\n'

# Cells whose colours are sampled in each scheme: (row, column, what). A paper is read from
# a cell of one colour; an ink from the glyph's own pixels.
SAMPLES = [
    (1, 20, "paper"),    # the title row: the backdrop's paper
    (4, 12, "paper"),    # inside the dialog
    (5, 70, "paper"),    # the dialog's shadow
    (8, 22, "paper"),    # the highlighted "<" of the active field
    (3, 30, "ink"),      # the dialog's frame, a double line across the cell
    (25, 3, "ink"),      # the "E" of "Esc" on the status row
    (18, 46, "ink"),     # the Cancel box's frame, a line across the cell
]
CANCEL_FRAME = (18, 46)  # highlighted once Shift+Tab has gone to the Cancel box
HELP_CELL = (5, 5)  # the help's paper here, the backdrop's shade without it


def expected_rgb(pc, mode):
    return cube_rgb(PC_256[pc]) if mode == "256" else tuple(PC_RGB[pc].to_bytes(3, "big"))


def hex_rgb(rgb):
    return "%02X%02X%02X" % rgb if rgb else "nothing"


def emulator_name():
    return os.environ.get("NUVA_EMULATOR", "")


def why_not_runnable():
    if not os.access(harness.binary_path(), os.X_OK):
        return "no nuvasetup binary at %s (set NUVASETUP)" % harness.binary_path()
    return emulators.why_not_runnable(emulator_name())


class Session:
    """The session script running in the emulator, and the files it talks through."""

    def __init__(self, testcase, runs):
        self.testcase = testcase
        base = tempfile.mkdtemp(prefix="nuva-emulator-")
        testcase.addCleanup(shutil.rmtree, base, True)
        self.ctl = os.path.join(base, "ctl")
        self.work = os.path.join(base, "work")
        os.mkdir(self.ctl)
        os.mkdir(self.work)
        for name, data, mode in (("rwc.ovl", harness.VALID_OVL, 0o644),
                                 ("NUVA.EXE", STANDIN.encode(), 0o755),
                                 (os.path.join("..", "session.sh"), SESSION.encode(), 0o755)):
            path = os.path.join(self.work, name)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, mode)
        for n, cnf in enumerate(runs, 1):
            with open(os.path.join(self.ctl, "cnf.%d" % n), "wb") as f:
                f.write(cnf)
        self.command = ["sh", os.path.join(base, "session.sh"), self.ctl, self.work,
                        harness.binary_path(), str(len(runs))]
        self.log = open(os.path.join(base, "emulator.log"), "w+")
        testcase.addCleanup(self.log.close)

    def go(self, step):
        open(os.path.join(self.ctl, "go." + step), "w").close()

    def wait_file(self, name, timeout=WAIT_SECONDS):
        path = os.path.join(self.ctl, name)
        deadline = time.monotonic() + timeout
        while not os.path.exists(path) or os.path.getsize(path) == 0:
            if time.monotonic() > deadline:
                self.log.seek(0)
                self.testcase.fail("the session never reached %s; the emulator said:\n%s" % (
                    name, self.log.read()[-2000:]))
            time.sleep(harness.POLL_SECONDS)
        with open(path) as f:
            return f.read().strip()

    def read(self, name):
        path = os.path.join(self.work, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


class EmulatorTest(unittest.TestCase):

    def setUp(self):
        self.name = emulator_name()
        self.mode = emulators.EMULATORS[self.name]["colours"]

    # --- Reading the screen -----------------------------------------------------------
    def find_grid(self, columns):
        """The cells' place and size, from the red wrapping line: its first row spans the
        terminal's width, and the cursor after it stands on the second row."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            picture = self.emulator.screenshot()
            box = emulators.find_block(picture, RED)
            if box:
                break
            if time.monotonic() > deadline:
                self.fail("%s never showed the red line" % self.name)
            time.sleep(harness.POLL_SECONDS)
        x0, y0, x1, _ = box
        width = (x1 - x0) / columns
        # The first row's height, measured beyond the 20 cells the second row has.
        x = x0 + int(width * 40.5)
        height = 0
        while y0 + height < picture.height and distance(picture.rgb(x, y0 + height), RED) <= 8:
            height += 1
        return emulators.Grid(x0, y0, width, height), picture

    def line_wraps(self, grid, picture):
        return distance(grid.paper(picture, 2, 10), RED) <= 8 and \
            distance(grid.paper(picture, 2, 30), RED) > 8

    def cursor_looks(self, grid, seconds=BLINK_SECONDS):
        """The cursor's shapes at row 2, column 21 over `seconds`: "block", "underline",
        "bar", "outline" or "none" in each screenshot."""
        seen = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            picture = self.emulator.screenshot()
            background = grid.paper(picture, 2, 40)
            x0, y0, x1, y1 = grid.cell(2, 21)
            marked = [(x - x0, y - y0) for y in range(y0, y1) for x in range(x0, x1)
                      if distance(picture.rgb(x, y), background) > 60]
            width, height = x1 - x0, y1 - y0
            share = len(marked) / (width * height)
            if share < 0.03:
                seen.append("none")
            elif share > 0.7:
                seen.append("block")
            elif all(y >= height * 0.6 for _, y in marked):
                seen.append("underline")
            elif all(x <= width * 0.4 for x, _ in marked):
                seen.append("bar")
            else:
                seen.append("outline")
            time.sleep(0.1)
        return seen

    def cursor_state(self, grid):
        seen = self.cursor_looks(grid)
        shapes = sorted(set(seen) - {"none"})
        return (shapes, "blinking" if "none" in seen else "steady"), seen

    def wait_colour(self, grid, cell, rgb, what, near=True, seconds=WAIT_SECONDS):
        """Polls screenshots until the cell's paper is (or, with near False, is no longer) the colour."""
        deadline = time.monotonic() + seconds
        while True:
            picture = self.emulator.screenshot()
            got = grid.paper(picture, *cell)
            if (distance(got, rgb) <= TOLERANCE) == near:
                return picture
            if time.monotonic() > deadline:
                self.fail("%s: %s never showed (cell %s is %s)" % (self.name, what, cell, hex_rgb(got)))
            time.sleep(harness.POLL_SECONDS)

    def wait_ink(self, grid, cell, rgb, what, near=True):
        """Polls screenshots until the cell's ink is (or, with near False, is no longer) the colour."""
        deadline = time.monotonic() + (WAIT_SECONDS if near else CHANGE_SECONDS)
        while True:
            picture = self.emulator.screenshot()
            got = grid.ink(picture, *cell)
            if (got is not None and rgb is not None and distance(got, rgb) <= INK_TOLERANCE) == near:
                return picture
            if time.monotonic() > deadline:
                self.fail("%s: %s never showed (the ink of cell %s is %s)" % (self.name, what, cell, hex_rgb(got)))
            time.sleep(harness.POLL_SECONDS)

    def check_colours(self, grid, picture, scheme, cancel_focused=False):
        """The sampled cells in the scheme's colours: as the program starts, or with the
        Cancel box focused (its frame in the highlight's colours)."""
        expected = harness.setup_screen(scheme, color_choice=int(scheme))
        if cancel_focused:
            expected.put(*CANCEL_FRAME, "─", *harness.PALETTES[scheme]["highlight"])
            expected.put(8, 22, "<", 0, harness.PALETTES[scheme]["paperDialog"])
        wrong = []
        for row, column, what in SAMPLES:
            cell = expected.at(row, column)
            want = expected_rgb(cell.paper if what == "paper" else cell.ink, self.mode)
            got = (grid.paper if what == "paper" else grid.ink)(picture, row, column)
            if got is None or distance(got, want) > (TOLERANCE if what == "paper" else INK_TOLERANCE):
                wrong.append("(%d,%d) %s %s, want %s" % (row, column, what, hex_rgb(got), hex_rgb(want)))
        self.assertEqual(wrong, [], "%s, %s: colours of %s" % (
            self.name, harness.PALETTES[scheme]["name"], "; ".join(wrong)))

    # --- The run ----------------------------------------------------------------------
    def start_emulator(self, session):
        """The emulator, focused, running the session's script, which has just been told to
        show the line before the program; the terminal's own variables are the emulator's."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("TERM", "TMUX", "TMUX_PANE") + ANNOUNCEMENTS}
        env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", HOME=session.work)
        self.emulator = Emulator(self.name, session.command, env, session.log)
        self.addCleanup(self.emulator.close)
        self.emulator.find_window()
        self.emulator.focus()
        session.go("before")

    def test_keys_colours_and_cursor(self):
        schemes = ("2", "3", "1")  # the keys are pressed in the last run, in Scheme 1
        session = Session(self, [SCHEME_CNF[s] for s in schemes])
        self.start_emulator(session)
        columns = int(session.wait_file("before"))
        grid, picture = self.find_grid(columns)
        self.assertTrue(self.line_wraps(grid, picture), "%s wraps the long line before the program" % self.name)
        before, looks = self.cursor_state(grid)
        self.assertNotEqual(before[0], [], "%s shows a cursor before the program: %s" % (self.name, looks))

        # Each picture is waited for by its change on the screen, whatever its colours, so
        # that wrong colours are reported on their own and the run goes on past them.
        shown = grid.paper(picture, 4, 12)
        for n, scheme in enumerate(schemes, 1):
            session.go(str(n))
            palette = harness.PALETTES[scheme]
            self.wait_colour(grid, (4, 12), shown, "a new picture", near=False)
            with self.subTest("the colours of " + palette["name"]):
                picture = self.wait_colour(grid, (4, 12), expected_rgb(palette["paperDialog"], self.mode),
                                           "the dialog of " + palette["name"], seconds=CHANGE_SECONDS)
                picture = self.wait_colour(grid, (1, 20), expected_rgb(palette["paperBackdrop"], self.mode),
                                           "the backdrop of " + palette["name"], seconds=CHANGE_SECONDS)
                self.check_colours(grid, picture, scheme)
            shown = grid.paper(self.emulator.screenshot(), 4, 12)
            if n < len(schemes):
                frame = grid.ink(self.emulator.screenshot(), *CANCEL_FRAME)
                self.emulator.keys("shift+Tab")
                with self.subTest("the Cancel box highlighted in " + palette["name"]):
                    highlight = expected_rgb(palette["highlight"][0], self.mode)
                    picture = self.wait_ink(grid, CANCEL_FRAME, highlight, "the Cancel box's highlighted frame")
                    self.check_colours(grid, picture, scheme, cancel_focused=True)
                self.wait_ink(grid, CANCEL_FRAME, frame, "a highlight on the Cancel box", near=False)
                self.emulator.keys("Escape")
                self.assertEqual(session.wait_file("status.%d" % n), "0")
                self.assertEqual(session.read("main.log"), b"ran\n" * n, "Esc starts the main program")
                self.assertEqual(session.read("rwc.cnf"), SCHEME_CNF[scheme], "Esc saves nothing")

        dialog = grid.paper(self.emulator.screenshot(), *HELP_CELL)
        self.emulator.keys("Home", "End", "Prior", "F1")
        self.wait_colour(grid, HELP_CELL, dialog, "the help", near=False)
        self.emulator.keys("Escape")
        self.wait_colour(grid, HELP_CELL, dialog, "the dialog again after the help")
        self.emulator.keys(*EVENT_KEYS)
        self.emulator.keys(*OTHER_KEYS)
        self.assertEqual(session.wait_file("status.%d" % len(schemes)), "0")
        self.assertEqual(session.read("rwc.cnf"), SAVED, "%s: the saved settings" % self.name)
        self.assertEqual(session.read("main.log"), b"ran\n" * len(schemes))

        session.wait_file("after")
        picture = self.emulator.screenshot()
        self.assertTrue(self.line_wraps(grid, picture), "%s wraps the long line again after the program" % self.name)
        after, looks_after = self.cursor_state(grid)
        self.assertEqual(after, before, "%s: the cursor after the program (%s) as before it (%s)" % (
            self.name, looks_after, looks))
        session.go("end")

    # --- A real paste ---------------------------------------------------------------------
    def test_a_paste_is_no_key(self):
        """The X selection pasted into xterm (Shift+Insert) comes marked as a paste and is
        dropped whole: a pasted Tab, Tab, Tab, Enter would otherwise reach Save and save."""
        if self.name != "xterm":
            self.skipTest("the paste is checked in xterm, whose Shift+Insert pastes the selection")
        if shutil.which("xsel") is None:
            harness.cannot_run(self, "xsel is not installed (tools/install-missing tests installs it)")
        cnf = b'"1","2","3","1","1"\r\nnot saved\r\n'  # a save would write the line alone
        session = Session(self, [cnf])
        self.start_emulator(session)
        grid, _ = self.find_grid(int(session.wait_file("before")))
        session.go("1")
        palette = harness.PALETTES["1"]
        self.wait_colour(grid, (4, 12), expected_rgb(palette["paperDialog"], self.mode), "the dialog")
        subprocess.run(["xsel", "--primary", "--input"], input=b"\t\t\t\r", env=self.emulator.env,
                       stdout=subprocess.DEVNULL, stderr=session.log, timeout=10, check=True)
        self.emulator.keys("shift+Insert")
        time.sleep(2.0)
        self.assertFalse(os.path.exists(os.path.join(session.ctl, "status.1")),
                         "the pasted Tab, Tab, Tab, Enter worked the Save box")
        self.emulator.keys("Escape")
        self.assertEqual(session.wait_file("status.1"), "0")
        self.assertEqual(session.read("rwc.cnf"), cnf, "nothing saved")
        session.wait_file("after")
        session.go("end")


if __name__ == "__main__":
    harness.main(why_not_runnable)
