"""Running from drive A: the data files come from /b, the main program from /a, and
the "Please wait" box is on the screen while the main program starts.

/a and /b must be directories at the root, which this machine's root may not have
and must not be changed for a test. So the program runs in a private mount namespace
under a new root: a tmpfs holding bind mounts of the system directories it needs and
of two temporary directories as /a and /b. Needs root and a working `unshare`;
otherwise the tests are skipped. The mounts are made private before anything is mounted,
from the nearest mount point above the new root (in a chroot the root itself may be
none), so that nothing shows outside the namespace.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import Run

# Builds the new root and runs the launcher command in it:
#   ns.sh ROOT A-DIR-OR-EMPTY B-DIR-OR-EMPTY SUBTREE... -- COMMAND...
# Makes the mount that holds the directory $1 private, with those below it: "/" where it
# is a mount point, else the nearest one above $1. Fails where none can be.
PRIVATE_SCRIPT = r"""
place=$1
until mount --make-rprivate "$place" 2>/dev/null; do
  [ "$place" = / ] && { echo "no mount point above $1 can be made private" >&2; exit 1; }
  place=$(dirname "$place")
done
"""

NEW_ROOT_SCRIPT = r"""
set -e
root=$1; a=$2; b=$3; shift 3
mount --make-rprivate / 2>/dev/null || sh -c "$PRIVATE_SCRIPT" private "$root"
mount -t tmpfs -o mode=755 nuva-e2e-root "$root"
for link in bin sbin lib lib32 lib64; do
  if [ -L "/$link" ]; then ln -s "$(readlink "/$link")" "$root/$link"; fi
done
mkdir "$root/dev" "$root/proc"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
while [ "$1" != "--" ]; do
  mkdir -p "$root$1"
  mount --bind "$1" "$root$1"
  shift
done
shift
for drive in a b; do
  eval source=\$$drive
  if [ -n "$source" ]; then mkdir "$root/$drive"; mount --bind "$source" "$root/$drive"; fi
done
exec chroot "$root" "$@"
"""


def why_no_namespace():
    if os.geteuid() != 0:
        return "needs root to mount in a private namespace"
    if shutil.which("unshare") is None or shutil.which("chroot") is None:
        return "needs unshare and chroot"
    probe = tempfile.mkdtemp(prefix="nuva-e2e-probe-")
    try:
        result = subprocess.run(["unshare", "-m", "--propagation", "unchanged", "sh", "-c",
                                 PRIVATE_SCRIPT + "mount -t tmpfs probe " + shlex.quote(probe),
                                 "probe", probe],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    finally:
        os.rmdir(probe)
    if result.returncode != 0:
        return "unshare -m cannot mount here: " + result.stderr.decode().strip()
    return None


def subtrees():
    """Top-level directories the program, python and the harness live in."""
    places = [harness.binary_path(), os.path.realpath(sys.executable), sys.prefix,
              sys.base_prefix, harness.HERE, tempfile.gettempdir(), "/usr", "/etc"]
    tops = set()
    for place in places:
        parts = os.path.realpath(place).strip("/").split("/")
        if parts[0] and parts[0] not in ("a", "b", "dev", "proc"):
            tops.add("/" + parts[0])
    return sorted(tops)


class DriveATest(unittest.TestCase):

    def setUp(self):
        reason = why_no_namespace()
        if reason:
            harness.cannot_run(self, reason)

    def prepare_drives(self, run):
        run.drive_a = os.path.join(run.base, "a")
        run.drive_b = os.path.join(run.base, "b")
        for d in (run.drive_a, run.drive_b, os.path.join(run.base, "root")):
            os.mkdir(d)

    def start_from_drive_a(self, run, with_b=True):
        script = os.path.join(run.control, "ns.sh")
        with open(script, "w") as f:
            f.write(NEW_ROOT_SCRIPT)
        words = ["env", "PRIVATE_SCRIPT=" + PRIVATE_SCRIPT,
                 "unshare", "-m", "--propagation", "unchanged", "sh", script,
                 os.path.join(run.base, "root"), run.drive_a, run.drive_b if with_b else ""]
        words += subtrees() + ["--"]
        run.start(cwd="/a", command=lambda launch: " ".join(map(shlex.quote, words)) + " " + launch)

    def test_please_wait_box_and_files_from_b(self):
        for scheme, last_cell in (("1", (0, 1)), ("3", (7, 7))):
            with self.subTest(scheme=harness.PALETTES[scheme]["name"]):
                run = Run(self, cnf=None, ovl=None, main_program=None)
                self.prepare_drives(run)
                # /b holds the data files; /a the main program and a decoy settings
                # file (Scheme 2, Walking blank) that must not be read.
                run.write("rwc.ovl", harness.VALID_OVL, run.drive_b)
                run.write("rwc.cnf", ('"1","2","3","%s","1"\r\n' % scheme).encode(), run.drive_b)
                decoy = b'"1"," ","2","2","2"\r\n'
                run.write("rwc.cnf", decoy, run.drive_a)
                run.install_main_program("c", directory=run.drive_a)
                self.start_from_drive_a(run)
                run.wait_picture(harness.setup_screen(scheme, color_choice=int(scheme)),
                                 what="the setup screen with the settings of /b")
                run.keys("Tab", "Right", "Tab", "Tab")
                run.wait_text(25, 1, harness.ACTION_HINT)
                run.keys("Enter")
                self.assertEqual(run.wait_status(), "exit 7")

                expected = harness.left_at_save(scheme, color_choice=int(scheme) % 3 + 1)
                expected.put(14, 20, " " * 41, 7, 0)
                expected.put(15, 20, "          Please wait:", 7, 0)
                expected.put(15, 42, " Working", 7 + harness.BLINK, 0)
                expected.put(15, 50, " " * 11, 7, 0)
                expected.put(16, 20, " " * 41, 7, 0)
                expected.put(25, 80, " ", *last_cell)
                run.wait_picture(expected, what="the Please wait box over the setup screen")

                new_colour = str(int(scheme) % 3 + 1).encode()
                self.assertEqual(run.read("rwc.cnf", run.drive_b),
                                 b'"1","2","3","' + new_colour + b'","1"\r\n', "saved to /b")
                self.assertEqual(run.read("rwc.cnf", run.drive_a), decoy,
                                 "the settings file of /a is not used")
                got = run.handover(run.drive_a)
                self.assertIsNotNone(got, "the main program of /a was started")
                self.assertEqual(got["argv"][0], b"/a/NUVA.EXE")
                self.assertEqual(got["cwd"], b"/a")
                self.assertFalse(run.exists("NUVA.EXE", run.drive_b) or
                                 run.exists("handover.cwd", run.drive_b))
                run.close()

    def test_no_disk_in_drive_b(self):
        run = Run(self, cnf=None, ovl=None, main_program=None)
        self.prepare_drives(run)
        run.write("rwc.ovl", harness.VALID_OVL, run.drive_a)
        run.install_main_program("c", directory=run.drive_a)
        self.start_from_drive_a(run, with_b=False)
        screen = run.wait_text(13, 1, "Hit any key to return to system")
        self.assertEqual(screen.text(11).rstrip(),
                         "Disk not ready in line 0 of module NUVASETU at address 0000:0000")
        self.assertEqual(run.press_until_end("Enter"), "exit 255")


if __name__ == "__main__":
    harness.main()
