"""The real Linux console: Debian's kernel booted under QEMU (TCG, no KVM needed) with a
small initramfs of busybox, the program and a demo folder, on the VGA text console or on
the framebuffer console (bochs-drm). Keys are real presses of the emulated keyboard (the
QEMU monitor's send-key); what the console holds is read back from /dev/vcsa1 (characters
as the font's code page 437 codes, colours as the PC's attribute bytes, the cursor's place),
and what it shows from the monitor's screendump (the colours as pixels, the cursor's shape).

The guest runs a shell on its second serial port that the test talks to: each line is a
command, answered by its output and a line "@@done <status>". The program itself runs on
tty1, the console the screen shows. brltty, where asked for, runs in the same guest,
reading the console and writing its braille window through its TTY driver to the third
serial port, a file here.
"""
import functools
import glob
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import harness
from vtmodel import PC_RGB, Terminal

QEMU = "qemu-system-x86_64"
BUSYBOX = "/bin/busybox"
BOOT_SECONDS = 90.0        # a boot under TCG on a busy machine; about 6 s on an idle one
COMMAND_SECONDS = 30.0

# Code page 437's glyphs for the codes below 32 (what the console's font shows for them).
_LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437 = [_LOW_GLYPHS[b] if b < 32 else ("⌂" if b == 127 else bytes([b]).decode("cp437"))
         for b in range(256)]


@functools.lru_cache(maxsize=None)
def kernel():
    """The kernel that Debian's linux-image-amd64 installed (the image of the package it
    depends on, as dpkg lists its files), or None."""
    def query(*args):
        return subprocess.run(["dpkg-query"] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout
    if shutil.which("dpkg-query") is None:
        return None
    image = query("-W", "-f", "${Depends}", "linux-image-amd64").split(" ")[0].split(",")[0]
    if not image:
        return None
    files = query("-L", image).split()
    return next((f for f in files if f.startswith("/boot/vmlinuz-") and os.path.exists(f)), None)


def why_not_runnable(braille=False):
    if shutil.which(QEMU) is None:
        return "%s is not installed (tools/install-missing tests installs it)" % QEMU
    if kernel() is None:
        return "no kernel of linux-image-amd64 in /boot (tools/install-missing tests installs it)"
    if not os.path.exists(BUSYBOX):
        return "no busybox (busybox-static; tools/install-missing tests installs it)"
    if braille and shutil.which("brltty") is None:
        return "brltty is not installed (tools/install-missing tests installs it)"
    return None


# ============================================================================
# The initramfs
# ============================================================================

class Initramfs:
    """A cpio archive (newc) built in memory, files by their path in the guest."""

    def __init__(self):
        self.entries = {}

    def add_file(self, path, data, mode=0o644):
        self._parents(path)
        self.entries[path.strip("/")] = (0o100000 | mode, data)

    def add_host_file(self, host, path=None, mode=None):
        """A file of the host, links followed, at the same path unless told otherwise."""
        with open(host, "rb") as f:
            data = f.read()
        self.add_file(path or host, data, mode if mode is not None else os.stat(host).st_mode & 0o777)

    def add_link(self, path, target):
        self._parents(path)
        self.entries[path.strip("/")] = (0o120000 | 0o777, target.encode())

    def _parents(self, path):
        parts = path.strip("/").split("/")[:-1]
        for i in range(1, len(parts) + 1):
            self.entries.setdefault("/".join(parts[:i]), (0o040755, b""))

    def add_program_with_libraries(self, binary, *plugins, path=None):
        """A program (at `path`, or where it is) and plug-ins it loads, with every shared
        library they need (as ldd finds them) and the dynamic loader: none for a static one
        (the program's own build), its sanitizers' runtimes for the sanitized build."""
        self.add_host_file(binary, path, 0o755)
        for plugin in plugins:
            self.add_host_file(plugin)
        for loaded in (binary,) + plugins:
            listing = subprocess.run(["ldd", loaded], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True).stdout
            for line in listing.splitlines():
                words = line.split()
                library = words[2] if "=>" in words and len(words) > 2 else words[0] if words else ""
                if library.startswith("/"):
                    self.add_host_file(os.path.realpath(library), library.lstrip("/"))

    def write(self, out):
        def pad(n):
            return b"\0" * (-n % 4)
        with open(out, "wb") as f:
            for inode, (name, (mode, data)) in enumerate(sorted(self.entries.items()) + [
                    ("TRAILER!!!", (0, b""))], 1):
                name = name.strip("/").encode() + b"\0"
                fields = (inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name), 0)
                header = b"070701" + b"".join(b"%08X" % v for v in fields)
                f.write(header + name + pad(len(header) + len(name)) + data + pad(len(data)))


# The guest's first program: the file systems, the drivers for the framebuffer, then the
# command shell on the second serial port.
INIT = r"""#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /tmp /run /var
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sys /sys
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
for module in $(cat /modules/order 2>/dev/null); do insmod /modules/$module; done
if [ -s /modules/order ]; then
  n=0; while [ ! -e /sys/class/graphics/fbcon ] || ! grep -q drm /proc/fb 2>/dev/null; do
    n=$((n + 1)); [ $n -gt 400 ] && break; sleep 0.05; done
fi
stty -F /dev/ttyS1 raw -echo 115200
exec sh /control.sh < /dev/ttyS1 > /dev/ttyS1 2> /dev/ttyS0
"""

CONTROL = r"""echo "@@ready"
while IFS= read -r line; do
  eval "$line" < /dev/null
  echo "@@done $?"
done
"""

# Runs the program on tty1 as the session's controlling terminal, in the demo folder:
#   run.sh N VARIABLE=VALUE...   the status goes to /tmp/status.N
RUN = r"""n=$1; shift
exec <>/dev/tty1 >&0 2>&1
cd /demo
env -i PATH=/bin TERM=linux HOME=/demo "$@" /nuvasetup
echo $? > /tmp/status.$n
"""

STANDIN = "#!/bin/sh\necho ran >> main.log\n"

# What gpm does with the middle button: the console's selection (here row 1, columns 1 to 4)
# pasted into tty1's input, by the kernel.
PASTE = r"""
#include <fcntl.h>
#include <linux/tiocl.h>
#include <sys/ioctl.h>
#include <cstdio>
int main() {
  int fd = open("/dev/tty1", O_RDWR);
  struct __attribute__((packed)) { char code; tiocl_selection selection; } set = {
      TIOCL_SETSEL, {1, 1, 4, 1, TIOCL_SELCHAR}};
  char paste = TIOCL_PASTESEL;
  if (fd < 0 || ioctl(fd, TIOCLINUX, &set) != 0 || ioctl(fd, TIOCLINUX, &paste) != 0) {
    perror("paste");
    return 1;
  }
  return 0;
}
"""


def modules_for(release, names):
    """The kernel's modules that `names` need, dependencies first, as paths under
    /lib/modules/<release>."""
    base = "/lib/modules/%s" % release
    deps = {}
    with open(os.path.join(base, "modules.dep")) as f:
        for line in f:
            module, _, needs = line.partition(":")
            deps[os.path.basename(module).split(".ko")[0]] = (module, needs.split())
    order = []

    def visit(name):
        module, needs = deps[name]
        for need in reversed(needs):
            visit(os.path.basename(need).split(".ko")[0])
        if module not in order:
            order.append(module)
    for name in names:
        visit(name)
    return [os.path.join(base, m) for m in order]


def build_initramfs(out, program, demo, framebuffer=False, braille=False, extra=()):
    """The guest's files; `extra` holds (host file, guest path) pairs of programs."""
    image = Initramfs()
    for host, path in extra:
        image.add_host_file(host, path, 0o755)
    image.add_program_with_libraries(BUSYBOX)  # Debian's busybox-static needs none
    image.add_file("/init", INIT.encode(), 0o755)
    image.add_file("/control.sh", CONTROL.encode())
    image.add_file("/run.sh", RUN.encode())
    image.add_program_with_libraries(program, path="/nuvasetup")
    for name, data in demo.items():
        image.add_file("/demo/" + name, data, 0o755 if name == "NUVA.EXE" else 0o644)
    if framebuffer:
        release = os.path.basename(kernel())[len("vmlinuz-"):]
        order = []
        for path in modules_for(release, ["bochs"]):
            name = os.path.basename(path)
            if name.endswith((".xz", ".zst")):
                raise RuntimeError("compressed module %s: busybox insmod takes plain ones" % path)
            image.add_host_file(path, "/modules/" + name)
            order.append(name)
        image.add_file("/modules/order", ("\n".join(order) + "\n").encode())
    if braille:
        drivers = "/lib/brltty"
        brltty = shutil.which("brltty")
        image.add_program_with_libraries(brltty, drivers + "/libbrlttybtt.so", drivers + "/libbrlttyxlx.so")
        image.add_link("/bin/brltty", brltty)
        # Its tables, its key bindings for the TTY driver, and the C.UTF-8 locale for its
        # curses output of the window's characters.
        for table in (glob.glob("/etc/brltty/Text/*") + glob.glob("/etc/brltty/Attributes/*") +
                      glob.glob("/etc/brltty/Input/tt/*") + glob.glob("/usr/lib/locale/C.utf8/**", recursive=True)):
            if not os.path.isfile(table):
                continue
            image.add_host_file(table)
        for terminfo in ("/lib/terminfo/v/vt100", "/usr/share/terminfo/v/vt100"):
            if os.path.exists(terminfo):
                image.add_host_file(terminfo, "/usr/share/terminfo/v/vt100")
                break
    image.write(out)


# ============================================================================
# Screens: what /dev/vcsa1 holds and what the display shows
# ============================================================================

class Console:
    """The console's cells as /dev/vcsa1 has them: (character, attribute) by row and
    column from 1, and the cursor."""

    def __init__(self, data):
        self.height, self.width, x, y = data[0], data[1], data[2], data[3]
        self.cursor = (y + 1, x + 1)
        cells = data[4:4 + 2 * self.height * self.width]
        self.chars = cells[0::2]
        self.attrs = cells[1::2]

    def char(self, row, column):
        return CP437[self.chars[(row - 1) * self.width + column - 1]]

    def colours(self, row, column):
        """(ink, paper) as PC colours; an ink of 16 more when blinking."""
        a = self.attrs[(row - 1) * self.width + column - 1]
        return (a & 0x0F) + (16 if a & 0x80 else 0), (a >> 4) & 0x07

    def text(self, row, first=1, last=None):
        last = last or self.width
        return "".join(self.char(row, c) for c in range(first, last + 1))

    def dump(self, rows=25):
        return "\n".join("%2d|%s|" % (r, self.text(r, 1, min(self.width, 80)))
                         for r in range(1, min(rows, self.height) + 1))


class Display:
    """A screendump (PPM): width x height pixels as (r, g, b)."""

    def __init__(self, data):
        fields = []
        at = 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not a PPM of 8-bit channels")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:]

    def rgb(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def cell(self, console, row, column):
        """A cell's pixels, rows of (r, g, b), for a console of that many rows and columns."""
        w, h = self.width // console.width, self.height // console.height
        x0, y0 = (column - 1) * w, (row - 1) * h
        return [[self.rgb(x0 + x, y0 + y) for x in range(w)] for y in range(h)]


def cell_colours(pixels):
    """The cell's paper (its most common colour) and ink (the other one, if any)."""
    counts = {}
    for line in pixels:
        for p in line:
            counts[p] = counts.get(p, 0) + 1
    ranked = sorted(counts, key=counts.get, reverse=True)
    return ranked[0], (ranked[1] if len(ranked) > 1 else None)


def cursor_shape(images):
    """The cursor's shape from pictures of its cell taken while it blinks: the pixel rows in
    which the pictures differ are the cursor's. "underline" (the lowest third or less),
    "block" (most of the cell), "other" or "none" (no difference: no cursor)."""
    distinct = []
    for image in images:
        if image not in distinct:
            distinct.append(image)
    if len(distinct) < 2:
        return "none"
    height = len(distinct[0])
    rows = {y for a in distinct for b in distinct for y in range(height) if a[y] != b[y]}
    if min(rows) >= height * 2 // 3:
        return "underline"
    if len(rows) >= height * 3 // 4:
        return "block"
    return "other"


# ============================================================================
# The guest
# ============================================================================

class Guest:
    """One boot of the kernel under QEMU, with the command shell and the monitor."""

    def __init__(self, folder, initramfs, framebuffer=False, braille_file=None, log=None):
        self.folder = folder
        self.log = log
        self.braille_file = braille_file
        listeners = {}
        for name in ("control", "monitor"):
            path = os.path.join(folder, name + ".sock")
            if os.path.exists(path):
                os.unlink(path)
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            listener.listen(1)
            listeners[name] = listener
        append = ["console=ttyS0", "panic=-1", "loglevel=4"]
        if framebuffer:
            append += ["video=640x480"]
        else:
            append += ["vga=normal", "nomodeset"]
        argv = [QEMU, "-accel", "tcg", "-m", "512", "-nodefaults", "-no-user-config",
                "-display", "none", "-vga", "std", "-nic", "none", "-no-reboot",
                "-kernel", kernel(), "-initrd", initramfs, "-append", " ".join(append),
                "-serial", "file:" + os.path.join(folder, "kernel.log"),
                "-chardev", "socket,id=control,path=" + os.path.join(folder, "control.sock"),
                "-serial", "chardev:control",
                "-serial", "file:" + (braille_file or "/dev/null"),
                "-chardev", "socket,id=monitor,path=" + os.path.join(folder, "monitor.sock"),
                "-mon", "chardev=monitor,mode=control"]
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            self.control = self._accept(listeners["control"])
            self.monitor = self._accept(listeners["monitor"])
        finally:
            for listener in listeners.values():
                listener.close()
        self.pending = b""
        self._until(b"@@ready\n", BOOT_SECONDS)
        self.monitor_buffer = b""
        self.qmp("qmp_capabilities")

    def _accept(self, listener):
        listener.settimeout(BOOT_SECONDS)
        connection, _ = listener.accept()
        return connection

    def _until(self, marker, seconds):
        deadline = time.monotonic() + seconds
        while marker not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise AssertionError("the guest did not answer (%s); the kernel said:\n%s" % (
                    marker, self.kernel_log()[-3000:]))
            self.control.settimeout(min(left, 1.0))
            try:
                data = self.control.recv(65536)
            except socket.timeout:
                continue
            if not data:
                self.process.wait(10)
                raise AssertionError("the guest closed its serial port; the kernel said:\n%s" % (
                    self.kernel_log()[-3000:]))
            self.pending += data
        before, _, self.pending = self.pending.partition(marker)
        return before

    def kernel_log(self):
        try:
            with open(os.path.join(self.folder, "kernel.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def sh(self, command, seconds=COMMAND_SECONDS):
        """Runs a command line in the guest: (its output, its status)."""
        self.control.sendall(command.encode() + b"\n")
        out = self._until(b"@@done ", seconds)
        status = self._until(b"\n", seconds)
        return out, int(status)

    def check(self, command, seconds=COMMAND_SECONDS):
        out, status = self.sh(command, seconds)
        if status != 0:
            raise AssertionError("%r failed in the guest (%d): %s" % (command, status, out[-500:]))
        return out

    def qmp(self, command, **arguments):
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.monitor.sendall(json.dumps(message).encode() + b"\n")
        deadline = time.monotonic() + COMMAND_SECONDS
        while True:
            while b"\n" in self.monitor_buffer:
                line, _, self.monitor_buffer = self.monitor_buffer.partition(b"\n")
                reply = json.loads(line)
                if "return" in reply:
                    return reply["return"]
                if "error" in reply:
                    raise AssertionError("QEMU refused %s: %s" % (command, reply["error"]))
            self.monitor.settimeout(max(0.1, deadline - time.monotonic()))
            data = self.monitor.recv(65536)
            if not data:
                raise AssertionError("QEMU closed its monitor")
            self.monitor_buffer += data

    def key(self, name):
        """One key press, a chord written as "shift-tab" or "ctrl-o"; names are QEMU's
        qcodes (tab, esc, ret, kp_enter, left, kp_4, f1, pgup, ...)."""
        keys = [{"type": "qcode", "data": part} for part in name.split("-")]
        self.qmp("send-key", keys=keys, **{"hold-time": 40})
        time.sleep(0.1)

    def keys(self, *names):
        for name in names:
            self.key(name)

    def console(self):
        data = bytes.fromhex(self.check("od -An -v -tx1 /dev/vcsa1 | tr -d ' \\n'").decode())
        return Console(data)

    def display(self):
        path = os.path.join(self.folder, "screen.ppm")
        self.qmp("screendump", filename=path)
        with open(path, "rb") as f:
            return Display(f.read())

    def cursor_shape(self, seconds=3.0):
        """The cursor's shape at its place, from screendumps until it has been seen on and
        off (it blinks: the VGA's every 267 ms, the framebuffer console's every 200 ms), for
        `seconds` at the most."""
        console = self.console()
        images = []
        start = time.monotonic()
        while time.monotonic() < start + seconds:
            image = self.display().cell(console, *console.cursor)
            if image not in images:
                images.append(image)
            if len(images) > 1 and time.monotonic() > start + 0.6:
                break
            time.sleep(0.03)
        return cursor_shape(images)

    def close(self):
        for connection in ("control", "monitor"):
            if hasattr(self, connection):
                getattr(self, connection).close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


# ============================================================================
# The tests: one boot each, several runs of the program in sequence
# ============================================================================

PAPER_TOLERANCE = 4   # QEMU's VGA shows the DAC's 6-bit levels: AA as A8
SCHEME_CNF = {scheme: ('"1","2","3","%s","1"\r\n' % scheme).encode() for scheme in "123"}
# The keys of the run that saves, as QEMU names them: Home, End and PgUp do nothing; F1 opens
# the help and Esc closes it; the places become Running 2, Walking 1, Cycling 3 (keypad
# arrows with NumLock off among the plain ones); Mono and sound Off are chosen; Ctrl+O goes
# back a field (the kernel's own keymap sends Shift+Tab as a plain Tab); keypad Enter on
# Save saves and leaves.
EVENT_KEYS = ("kp_2", "right", "up", "left", "kp_6", "kp_4", "right", "tab")
OTHER_KEYS = ("kp_6", "right", "tab", "left", "ctrl-o", "tab", "tab", "kp_enter")
SAVED = b'"2","1","3","3","2"\r\n'
FRAMES = set(range(0x2500, 0x2580)) | {0x2591, 0x2592, 0x2593}
# Cells whose colours the display must show as the PC's: (row, column, what).
SAMPLES = [(1, 20, "paper"), (4, 12, "paper"), (5, 70, "paper"), (8, 22, "paper"),
           (3, 30, "ink"), (25, 3, "ink"), (18, 46, "ink")]
CANCEL_LABEL = (19, 46)   # where the cursor stands, hidden, while the Cancel box has the focus
# The line the shell leaves before and after the program: 100 cells on a red paper from the
# top left, so the cursor stands on row 2, column 21 while auto-wrap is on.
WRAP_LINE = "printf '\\033[H\\033[2J\\033[41m%100s\\033[0m' '' > /dev/tty1"


def emulator_name():
    return os.environ.get("NUVA_EMULATOR", "")


def program_runnable():
    if not os.access(harness.binary_path(), os.X_OK):
        return "no nuvasetup binary at %s (set NUVASETUP)" % harness.binary_path()
    if emulator_name() not in ("linux-console-vga", "linux-console-fb", "braille"):
        return "no Linux console named %r" % emulator_name()
    return why_not_runnable(braille=emulator_name() == "braille")


def rgb(pc):
    return tuple(PC_RGB[pc % 16].to_bytes(3, "big"))


def hex_rgb(colour):
    return "%02X%02X%02X" % colour if colour else "nothing"


class BootedTest(unittest.TestCase):
    braille = False

    def boot(self, framebuffer=False):
        folder = tempfile.mkdtemp(prefix="nuva-console-")
        self.addCleanup(shutil.rmtree, folder, True)
        demo = {"rwc.ovl": harness.VALID_OVL, "NUVA.EXE": STANDIN.encode()}
        for scheme, cnf in SCHEME_CNF.items():
            demo["cnf." + scheme] = cnf
        initramfs = os.path.join(folder, "initramfs.cpio")
        extra = []
        if not self.braille:
            source = os.path.join(folder, "paste.cpp")
            with open(source, "w") as f:
                f.write(PASTE)
            subprocess.run(["g++", "-static", "-O1", "-o", source[:-4], source], check=True)
            extra.append((source[:-4], "/paste"))
        build_initramfs(initramfs, harness.binary_path(), demo, framebuffer, self.braille, extra)
        self.braille_file = os.path.join(folder, "braille.out") if self.braille else None
        log = open(os.path.join(folder, "qemu.log"), "w+")
        self.addCleanup(log.close)
        self.guest = Guest(folder, initramfs, framebuffer, self.braille_file, log)
        self.addCleanup(self.guest.close)
        self.runs = 0
        return self.guest

    def start(self, scheme, locale):
        """The program on tty1 with a settings file of the scheme, in a locale ("C.UTF-8",
        or None for none at all: the C locale)."""
        self.runs += 1
        self.guest.check("cp /demo/cnf.%s /demo/rwc.cnf" % scheme)
        variables = "LANG=%s" % locale if locale else ""
        self.guest.check("setsid sh /run.sh %d %s > /dev/null 2>&1 &" % (self.runs, variables))

    def wait_console(self, condition, what, seconds=harness.WAIT_SECONDS * 3):
        deadline = time.monotonic() + seconds
        while True:
            console = self.guest.console()
            if condition(console):
                return console
            if time.monotonic() > deadline:
                self.fail("the console never showed %s; it shows:\n%s" % (what, console.dump()))
            time.sleep(0.1)

    def wait_status(self):
        deadline = time.monotonic() + harness.WAIT_SECONDS * 3
        while True:
            out, status = self.guest.sh("cat /tmp/status.%d" % self.runs)
            if status == 0:
                return int(out)
            if time.monotonic() > deadline:
                self.fail("the program of run %d never ended; the console shows:\n%s" % (
                    self.runs, self.guest.console().dump()))
            time.sleep(0.1)

    def file_bytes(self, path):
        out, status = self.guest.sh("od -An -v -tx1 %s | tr -d ' \\n'" % path)
        return bytes.fromhex(out.decode()) if status == 0 else None


def dialog_shown(console):
    return console.text(25, 3, 5) == "Esc" and console.char(8, 22) == "<"


class ConsoleTest(BootedTest):
    """Glyphs, the PC's colours, the cursor's place and shape, the keys and the saved bytes
    on the real console, in the UTF-8 and the C locale, and the console as it was after."""

    def differences(self, console, picture, utf8, eight_bit=False):
        """Cells whose character or colours differ from the picture. In the C locale a cell
        that is not a frame, a shade or ASCII may show an ASCII look-alike instead; in the
        console's 8-bit mode, where the line-drawing set draws the frames, a frame may be any
        line and a shade any shade."""
        found = []
        for row in range(1, 26):
            for column in range(1, 81):
                want = picture.at(row, column)
                got = console.char(row, column)
                loose = not utf8 and ord(want.ch) > 127 and ord(want.ch) not in FRAMES
                if eight_bit and ord(want.ch) in FRAMES:
                    lines = set(range(0x2500, 0x2580))
                    loose_frame = (ord(got) in lines) == (ord(want.ch) in lines) and ord(got) in FRAMES
                else:
                    loose_frame = False
                if got != want.ch and not (loose and " " < got < "\x7f") and not loose_frame:
                    found.append("(%d,%d) %r, want %r" % (row, column, got, want.ch))
                if console.colours(row, column) != (want.ink, want.paper):
                    found.append("(%d,%d) colours %s, want %s" % (
                        row, column, console.colours(row, column), (want.ink, want.paper)))
        return found[:12] + (["... %d more" % (len(found) - 12)] if len(found) > 12 else [])

    def check_picture(self, picture, utf8, what, eight_bit=False):
        """Waits for the console to hold the picture; the console then."""
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while True:
            console = self.guest.console()
            wrong = self.differences(console, picture, utf8, eight_bit)
            if not wrong:
                return console
            if time.monotonic() > deadline:
                self.fail("%s: %s\n%s" % (what, "; ".join(wrong), console.dump()))
            time.sleep(0.1)

    def check_display(self, console, picture, what):
        """The display's pixels of sample cells in the PC's colours."""
        display = self.guest.display()
        wrong = []
        for row, column, kind in SAMPLES:
            cell = picture.at(row, column)
            paper, ink = cell_colours(display.cell(console, row, column))
            want = rgb(cell.paper if kind == "paper" else cell.ink)
            got = paper if kind == "paper" else ink
            if got is None or max(abs(a - b) for a, b in zip(got, want)) > PAPER_TOLERANCE:
                wrong.append("(%d,%d) %s %s, want %s" % (row, column, kind, hex_rgb(got), hex_rgb(want)))
        self.assertEqual(wrong, [], "%s: the display's colours: %s" % (what, "; ".join(wrong)))

    def check_cursor(self, place, shape, what):
        console = self.guest.console()
        self.assertEqual(console.cursor, place, "%s: the cursor's place" % what)
        self.assertEqual(self.guest.cursor_shape(), shape, "%s: the cursor's shape" % what)

    def wrap_line_shown(self):
        console = self.guest.console()
        wraps = console.colours(2, 10)[1] == 4 and console.colours(2, 30)[1] != 4
        return wraps, console

    def check_console_as_before(self, termios_before, what):
        """After the program: the terminal's modes, auto-wrap, the console's own cursor (its
        default, whatever the user had), and characters and colours as the shell prints them."""
        guest = self.guest
        self.assertEqual(guest.check("stty -g < /dev/tty1"), termios_before, "the terminal's modes after " + what)
        guest.check(WRAP_LINE)
        wraps, console = self.wrap_line_shown()
        self.assertTrue(wraps, "the long line wraps after %s:\n%s" % (what, console.dump()))
        with self.subTest("the console's own cursor after the program", run=what):
            self.check_cursor((2, 21), "underline", "the console's own cursor after " + what)
        guest.check("printf 'q\\342\\224\\200x' > /dev/tty1")
        console = self.guest.console()
        self.assertEqual(console.text(2, 21, 23), "q─x", "plain and line characters after " + what)
        self.assertEqual([console.colours(2, c) for c in (21, 22, 23)], [(7, 0)] * 3,
                         "the default colours after " + what)

    def test_console(self):
        guest = self.boot(framebuffer=emulator_name() == "linux-console-fb")
        termios_before = guest.check("stty -g < /dev/tty1")
        # The user's own cursor, a block, which the program must not show in the dialog.
        guest.check("printf '\\033[?8c' > /dev/tty1; " + WRAP_LINE)
        wraps, console = self.wrap_line_shown()
        self.assertTrue(wraps, "the long line wraps before the program:\n" + console.dump())
        self.check_cursor((2, 21), "block", "the user's cursor before the program")

        # The runs: Scheme 2 and Mono in the UTF-8 locale, Scheme 1 in the C locale (no LANG
        # at all), all three on the console in its UTF-8 mode (the kernel's default); then
        # Mono in the C locale on the console put in its 8-bit mode (ESC % @), where the
        # line-drawing set is what draws lines.
        for scheme, locale, eight_bit in (("2", "C.UTF-8", False), ("3", "C.UTF-8", False),
                                          ("1", None, False), ("3", None, True)):
            utf8 = locale is not None
            what = "%s in the %s locale%s" % (harness.PALETTES[scheme]["name"], locale or "C",
                                              " on the console in its 8-bit mode" if eight_bit else "")
            guest.check("printf '\\033[?8c\\033[H\\033[2J%s' > /dev/tty1" % ("\\033%%@" if eight_bit else ""))
            self.start(scheme, locale)
            self.wait_console(dialog_shown, "the dialog of " + what)
            picture = harness.setup_screen(scheme, color_choice=int(scheme))
            # Each fault is reported on its own, and the run goes on after it.
            with self.subTest("the glyphs and colours the console holds", run=what):
                self.check_picture(picture, utf8, what, eight_bit)
            with self.subTest("the colours the display shows", run=what):
                self.check_display(guest.console(), picture, what)
            with self.subTest("the PC's underline cursor", run=what):
                self.check_cursor((8, 26), "underline", what + ", on the Events field")
            if scheme == "2" and not eight_bit:
                # The kernel's own keymap sends Shift+Tab as a plain Tab (the README says so):
                # the focus goes on to the Color field, and Ctrl+O brings it back.
                guest.key("shift-tab")
                self.wait_console(lambda c: c.cursor == (10, 41), "Shift+Tab as Tab, on to the Color field")
                guest.key("ctrl-o")
                self.wait_console(lambda c: c.cursor == (8, 26), "Ctrl+O back to the Events field")
            if scheme != "1":
                guest.key("ctrl-o")
                highlight = harness.PALETTES[scheme]["highlight"]
                console = self.wait_console(lambda c: c.colours(18, 46) == highlight,
                                            "the Cancel box's highlighted frame in " + what)
                self.assertEqual(console.cursor, CANCEL_LABEL, what + ": the cursor on the Cancel box")
                guest.key("esc")
                self.assertEqual(self.wait_status(), 0)
                self.assertEqual(self.file_bytes("/demo/rwc.cnf"), SCHEME_CNF[scheme], "Esc saves nothing")
                if eight_bit:
                    guest.check("printf '\\033%%G' > /dev/tty1")  # the console's UTF-8 mode again
                self.check_console_as_before(termios_before, what)
                continue
            guest.keys("home", "end", "pgup", "f1")
            with self.subTest("the help's frame", run=what):
                self.wait_console(lambda c: c.text(2, 1, 44) == harness.TOP_FRAME, "the help's frame in " + what)
            guest.key("esc")
            self.wait_console(dialog_shown, "the dialog again after the help")
            guest.keys(*EVENT_KEYS)
            guest.keys(*OTHER_KEYS)
            self.assertEqual(self.wait_status(), 0)
            self.assertEqual(self.file_bytes("/demo/rwc.cnf"), SAVED, "the saved settings")
            self.check_console_as_before(termios_before, what)
        self.assertEqual(self.file_bytes("/demo/main.log"), b"ran\n" * 4, "the main program ran each time")

        # This kernel's selection paste (gpm's middle button) comes as typed, unmarked even
        # with bracketed paste asked for: the README says so.
        guest.check("printf '\\033[H\\033[2JMono\\033[?2004h' > /dev/tty1")
        guest.check("(stty raw -echo; timeout 3 dd bs=1 count=64 2>/dev/null | od -An -v -tx1 > /tmp/pasted) "
                    "< /dev/tty1 & sleep 0.5; /paste; wait")
        pasted = bytes.fromhex(guest.check("tr -d ' \\n' < /tmp/pasted").decode())
        guest.check("stty sane < /dev/tty1; printf '\\033[?2004l' > /dev/tty1")
        self.assertEqual(pasted, b"Mono", "the console's paste with bracketed paste on")


# The fixed sequence of stops for the braille display: the key that leads there, the focused
# item, and where in it the cursor stands (the event's number, the choice's mark, the box's
# label, the help's first line of text). The cursor is hidden on the boxes and in the help.
STOPS = [
    (None, "(1) Running", 1),
    ("right", "(2) Walking", 1),
    ("right", "(3) Cycling", 1),
    ("tab", "(*) Scheme 2", 1),
    ("right", "(*) Mono", 1),
    ("tab", "(*) On", 1),
    ("tab", "Save", 0),
    ("tab", "Cancel", 0),
    ("f1", "Certain parameters within NUVA can be", 0),
    ("esc", "Cancel", 0),
]
BRLTTY = ("LANG=C.UTF-8 brltty -n -e -q -N -s no -x lx -b tt -d serial:ttyS2 -W /tmp -U /tmp "
          "-f /dev/null -l warning -B columns=%d,charset=UTF-8 %s > /tmp/brltty.log 2>&1 &")


class BrailleTest(BootedTest):
    """brltty reading the console (its Linux screen driver) follows the focus at every stop:
    its window, written by its TTY driver, holds the focused item with the cursor on it."""
    braille = True

    def window(self, start):
        """The braille window's text and the column of its cursor (from 1), from what the
        TTY driver wrote since `start`."""
        with open(self.braille_file, "rb") as f:
            f.seek(start)
            data = f.read()
        terminal = Terminal(rows=2, columns=80)
        terminal.feed(data)
        screen = terminal.screen()
        return screen.text(1), screen.cursor[1] if screen.cursor[0] == 1 else None

    def run_stops(self, cells, preferences=""):
        """brltty on a display of `cells`, the program started, the keys of the stops
        pressed: for each stop, (item, index, the window, its cursor, the console)."""
        self.guest.check("killall brltty 2>/dev/null; while pidof brltty >/dev/null; do sleep 0.05; done")
        start = os.path.getsize(self.braille_file)
        self.guest.check(BRLTTY % (cells, preferences))
        self.start("2", "C.UTF-8")
        self.wait_console(dialog_shown, "the dialog")
        seen = []
        for key, item, index in STOPS:
            if key:
                self.guest.key(key)
            deadline = time.monotonic() + harness.WAIT_SECONDS * 2
            while True:
                console = self.guest.console()
                text, cursor = self.window(start)
                row, column = console.cursor
                settled = console.text(row, column - index).startswith(item) and cursor is not None and \
                    text[cursor - 1] == console.char(row, column)
                if settled or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            seen.append((item, index, text[:cells], cursor, console))
        self.guest.key("esc")
        self.assertEqual(self.wait_status(), 0)
        return seen

    def test_braille(self):
        self.boot()
        for item, index, text, cursor, console in self.run_stops(80):
            row, column = console.cursor
            self.assertEqual(text, console.text(row), "the 80-cell window holds the focus's row (%s)" % item)
            self.assertEqual(cursor, column, "the cursor dots on %s" % item)
            self.assertEqual(text[cursor - 1 - index:cursor - 1 - index + len(item)], item)

        # 40 cells: with brltty's defaults the window moves only when the cursor leaves it,
        # so "(2) Walking" is cut at its number; with the sliding window every stop is whole.
        stops = {item: (text, cursor) for item, _, text, cursor, _ in self.run_stops(40)}
        text, cursor = stops["(2) Walking"]
        self.assertTrue(text.endswith("(2") and cursor == 40, "40 cells cut (2) Walking: %r" % text)
        text, cursor = stops["(*) Scheme 2"]
        self.assertTrue(text.startswith("*) Scheme 2") and cursor == 1, "40 cells cut (*) Scheme 2: %r" % text)
        for item, index, text, cursor, _ in self.run_stops(40, "-o sliding-window=yes,eager-sliding-window=yes"):
            self.assertEqual(text[cursor - 1 - index:cursor - 1 - index + len(item)], item,
                             "the sliding 40-cell window holds %s whole: %r" % (item, text))


def load_tests(loader, tests, pattern):
    """Only the test of the console NUVA_EMULATOR names."""
    test = BrailleTest if emulator_name() == "braille" else ConsoleTest
    return loader.loadTestsFromTestCase(test)


if __name__ == "__main__":
    harness.main(program_runnable)
