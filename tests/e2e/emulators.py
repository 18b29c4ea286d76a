"""Real terminal emulators under Xvfb: starting one on an X display of its own, pressing
real keys through XTEST, and reading the colours of cells back from a screenshot.

Each emulator gets its own Xvfb, whose display number the server picks itself
(-displayfd), so runs in parallel never meet. Keys go in with `xdotool windowfocus` and
then `xdotool key` without --window: xterm ignores events sent to a window (SendEvent),
so only real presses through XTEST count. Screenshots are taken with `xwd -root` and read
here (the XWD format, standard library only).
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import time

SCREEN = (1200, 900)   # the virtual screen: room for an 80x25 window of any of them
FONT = "DejaVu Sans Mono"
FONT_SIZE = 12
START_SECONDS = 20.0   # a cold start of an emulator with a software renderer

# The 256-colour cube's six levels and the grey ramp, for the RGB an index shows.
CUBE_LEVELS = (0, 95, 135, 175, 215, 255)


def cube_rgb(index):
    """The RGB every 256-colour terminal shows for an index of 16 to 255."""
    if index >= 232:
        grey = 8 + 10 * (index - 232)
        return grey, grey, grey
    index -= 16
    return CUBE_LEVELS[index // 36], CUBE_LEVELS[index // 6 % 6], CUBE_LEVELS[index % 6]


# The matrix's members, their colours and packages: the one list, emulators.txt.
LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "emulators.txt")


def matrix():
    """The list's members in order: dicts of name, script, colours and packages, the last
    as (package, what shows it installed)."""
    members = []
    with open(LIST) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, script, colours, *packages = line.split()
            members.append(dict(name=name, script=script, colours=colours,
                                packages=[tuple(p.split("=", 1)) for p in packages]))
    return members


def installed(probe):
    """Whether what shows a package installed is there: a path (a glob) or a command."""
    if probe.startswith("/"):
        return bool(glob.glob(probe))
    return shutil.which(probe) is not None


# How to start each X terminal with a command in an 80x25 window, in the same font by name.
def _xterm(command):
    return ["xterm", "-geometry", "80x25", "-fa", FONT, "-fs", str(FONT_SIZE), "-e"] + command


def _urxvt(command):
    return ["urxvt", "-geometry", "80x25", "-fn", "xft:%s:pixelsize=16" % FONT, "-e"] + command


def _st(command):
    return ["stterm", "-g", "80x25", "-f", "%s:pixelsize=16" % FONT, "-e"] + command


def _mlterm(command):
    # Without --deffont mlterm takes fontconfig's "monospace", whatever font that is here.
    return ["mlterm", "--geometry", "80x25", "--fontsize", "16", "--deffont", FONT, "-e"] + command


def _sakura(command):
    return ["sakura", "--columns", "80", "--rows", "25", "--font", "%s %d" % (FONT, FONT_SIZE),
            "-x", " ".join(command)]


def _qterminal(command):
    return ["qterminal", "-qwindowgeometry", "1150x800+0+0", "-e", " ".join(command)]


def _qterminal_settings(home):
    # QTerminal takes its font only from its settings file.
    folder = os.path.join(home, ".config", "qterminal.org")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "qterminal.ini"), "w") as f:
        f.write("[General]\nfontFamily=%s\nfontSize=%d\n" % (FONT, FONT_SIZE))


def _kitty(command):
    return ["kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=880",
            "-o", "initial_window_height=560", "-o", "font_family=%s" % FONT,
            "-o", "font_size=%d" % FONT_SIZE] + command


def _alacritty(command):
    return ["alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=25",
            "-o", "font.normal.family=%s" % FONT, "-o", "font.size=%d" % FONT_SIZE, "-e"] + command


def _xterm_ssh(command):
    # As over ssh, where only TERM travels: xterm without its own announcement.
    return _xterm(["env", "-u", "XTERM_VERSION"] + command)


SCREENRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screenrc")


def _screen(command):
    # GNU screen inside xterm, with a configuration of its own (no start-up message).
    return _xterm(["screen", "-c", SCREENRC] + command)


STARTERS = {"xterm": _xterm, "rxvt-unicode": _urxvt, "st": _st, "mlterm": _mlterm, "sakura": _sakura,
            "qterminal": _qterminal, "kitty": _kitty, "alacritty": _alacritty,
            "xterm-ssh": _xterm_ssh, "screen": _screen}

# What a terminal needs in its home folder before it starts.
SETTINGS = {"qterminal": _qterminal_settings}

# The X terminals of the list, each with how to start it.
EMULATORS = {m["name"]: dict(m, argv=STARTERS[m["name"]], settings=SETTINGS.get(m["name"]))
             for m in matrix() if m["script"] == "emulator_matrix.py"}

TOOLS = ("Xvfb", "xdotool", "xwd", "xwininfo")


def why_not_runnable(name):
    """Why the emulator cannot run here, or None."""
    if name not in EMULATORS:
        return "no emulator named %r" % name
    for tool in TOOLS:
        if shutil.which(tool) is None:
            return "%s is not installed (tools/install-missing tests installs it)" % tool
    for package, probe in EMULATORS[name]["packages"]:
        if not installed(probe):
            return "%s is not installed (%s; tools/install-missing tests installs it)" % (probe, package)
    return None


# ============================================================================
# Screenshots
# ============================================================================

class Picture:
    """A screenshot: width x height pixels as (r, g, b)."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, _, _, depth, width, height = fields[:6]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        red_mask, green_mask, blue_mask = fields[14:17]
        colours = fields[19]
        if depth != 24 or bits_per_pixel not in (24, 32):
            raise ValueError("screenshot of depth %d, %d bits a pixel" % (depth, bits_per_pixel))
        self.bytes_per_pixel = bits_per_pixel // 8
        self.width, self.height = width, height
        self.masks = red_mask, green_mask, blue_mask
        self.order = "<" if byte_order == 0 else ">"
        self.pixels = data[header_size + 12 * colours:]
        self.stride = bytes_per_line

    def rgb(self, x, y):
        at = y * self.stride + self.bytes_per_pixel * x
        value = int.from_bytes(self.pixels[at:at + self.bytes_per_pixel],
                               "little" if self.order == "<" else "big")
        return tuple((value & mask) >> (mask & -mask).bit_length() - 1 for mask in self.masks)

    def region(self, x0, y0, x1, y1):
        """Pixels of the rectangle x0 <= x < x1, y0 <= y < y1, row by row."""
        return [self.rgb(x, y) for y in range(y0, y1) for x in range(x0, x1)]


def distance(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def most_common(pixels):
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    return max(counts, key=counts.get)


class Grid:
    """Where the terminal's cells are on the screen: the top left cell's corner and a cell's size."""

    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def cell(self, row, column):
        """The rectangle of a cell (rows and columns from 1), as x0, y0, x1, y1."""
        x = self.x + round((column - 1) * self.width)
        y = self.y + round((row - 1) * self.height)
        return x, y, x + int(self.width), y + int(self.height)

    def paper(self, picture, row, column):
        """The colour most of the cell shows: its paper."""
        return most_common(picture.region(*self.cell(row, column)))

    def ink(self, picture, row, column):
        """The colour of the glyph's own pixels: of the colours that cover a few pixels, the
        one farthest from the paper (the edges of a glyph blend the two)."""
        pixels = picture.region(*self.cell(row, column))
        paper = most_common(pixels)
        counts = {}
        for p in pixels:
            counts[p] = counts.get(p, 0) + 1
        solid = [p for p, n in counts.items() if n >= 3 and distance(p, paper) > 40]
        return max(solid, key=lambda p: distance(p, paper)) if solid else None


def find_block(picture, colour, tolerance=8):
    """The bounding box (x0, y0, x1, y1, exclusive ends) of the pixels of one colour."""
    xs, ys = [], []
    step = 2  # every other pixel finds the box to within one pixel; the edges are then refined
    for y in range(0, picture.height, step):
        for x in range(0, picture.width, step):
            if distance(picture.rgb(x, y), colour) <= tolerance:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    while x0 > 0 and distance(picture.rgb(x0 - 1, y0 + 1), colour) <= tolerance:
        x0 -= 1
    while y0 > 0 and distance(picture.rgb(x0 + 1, y0 - 1), colour) <= tolerance:
        y0 -= 1
    while x1 + 1 < picture.width and distance(picture.rgb(x1 + 1, y0 + 1), colour) <= tolerance:
        x1 += 1
    while y1 + 1 < picture.height and distance(picture.rgb(x0 + 1, y1 + 1), colour) <= tolerance:
        y1 += 1
    return x0, y0, x1 + 1, y1 + 1


# ============================================================================
# One emulator on a display of its own
# ============================================================================

class Emulator:
    """An Xvfb of its own with one emulator in it, running `command`."""

    def __init__(self, name, command, env, log):
        self.name = name
        self.emulator = EMULATORS[name]
        self.log = log
        self.xvfb = None
        self.process = None
        self.window = None
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(env, DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        if self.emulator["settings"]:
            self.emulator["settings"](self.env["HOME"])
        self.process = subprocess.Popen(self.emulator["argv"](command), env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                        start_new_session=True)

    def tool(self, *args, check=True):
        proc = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30)
        if check and proc.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(args), proc.stderr.decode(errors="replace")))
        return proc.stdout

    def find_window(self, timeout=START_SECONDS):
        """The emulator's largest top-level window, once it is mapped."""
        deadline = time.monotonic() + timeout
        while True:
            tree = self.tool("xwininfo", "-root", "-children", check=False).decode(errors="replace")
            best, area = None, 0
            for match in re.finditer(r"^\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+-?\d+\+-?\d+", tree, re.M):
                size = int(match.group(2)) * int(match.group(3))
                if size > area:
                    best, area = match.group(1), size
            if best and area > 200 * 200:
                state = self.tool("xwininfo", "-id", best, check=False).decode(errors="replace")
                if "IsViewable" in state:
                    self.window = str(int(best, 16))
                    return self.window
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError("%s showed no window (exit status %s)" % (self.name, self.process.poll()))
            time.sleep(0.1)

    def focus(self):
        self.tool("xdotool", "windowfocus", "--sync", self.window or self.find_window())

    def keys(self, *names):
        """Real key presses (XTEST) into the focused window, in order."""
        self.tool("xdotool", "key", "--delay", "40", *names)

    def screenshot(self):
        return Picture(self.tool("xwd", "-root", "-silent"))

    def close(self):
        for process in (self.process, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
