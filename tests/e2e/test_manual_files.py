"""The manual page's FILES section against the real program: its example records, the
defaults, and each message it gives for the start-up record and for a save, hard links
and bind mounts included. (Its drive letters, with "Please wait" and "Disk not ready",
are test_drive_a's.)"""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

import harness
import manual_page
from harness import Run

REPORT_END = " in line 0 of module NUVASETU at address 0000:0000"
SCHEME_2 = b'"1","2","3","2","1"\r\n'  # VALID_CNF after Right in the Colour field


def items():
    return {tag: body for tag, body, _ in manual_page.tagged(manual_page.section("FILES"))}


def example(body):
    """The example line of a file's paragraph, as the page shows it after "such as" or
    "for instance"."""
    found = re.search(r"(?:such as|for instance) (\S+?)[ .]?(?: \(|$| The)", body)
    return found.group(1)


def save_scheme_2(run):
    run.keys("Tab", "Right", "Tab", "Tab")
    run.wait_text(25, 1, harness.ACTION_HINT)
    run.keys("Enter")


def can_bind_mount():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return "needs root and unshare to bind-mount in a private namespace"
    probe = tempfile.mkdtemp(prefix="nuva-e2e-probe-")
    try:
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "--bind",
                                 probe, probe], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    finally:
        os.rmdir(probe)
    if result.returncode != 0:
        return "unshare -m cannot mount here: " + result.stderr.decode().strip()
    return None


class ManualFilesTest(unittest.TestCase):

    def report(self, run, message):
        """The save's standard report names `message`; the program ends with 255."""
        screen = run.wait_text(13, 1, "Hit any key to return to system")
        report = message + REPORT_END  # over the screen, which shows on beyond it
        self.assertEqual(screen.text(11, 1, len(report)), report)
        self.assertEqual(run.press_until_end("Enter"), "exit 255")

    def test_the_page_names_these_files(self):
        self.assertEqual(sorted(items()), ["NUVA.EXE", "rwc.cnf", "rwc.ovl"])
        self.assertEqual(sorted(set(manual_page.quoted(manual_page.section("FILES")))),
                         ["Bad file mode", "Device I/O error", "Disk not ready",
                          "File not found", "Path/File access error", "Please wait"])

    def test_the_start_up_record(self):
        record = example(items()["rwc.ovl"]).encode() + b"\r\n"
        run = Run(self, ovl=record)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the setup screen with the example record")
        run.close()
        for name, data in (("missing", None), ("short", record[:record.rindex(b",")] + b"\r\n"),
                           ("out of range", record.replace(b"42", b"32768"))):
            with self.subTest(name):
                run = Run(self, ovl=data)
                run.start()
                screen = run.wait_text(13, 1, "Hit any key to return to system")
                self.assertTrue(screen.text(11).rstrip().endswith(REPORT_END), screen.dump())
                if data is None:
                    self.assertIn("such as \u201cFile not found\u201d", items()["rwc.ovl"])
                    self.assertEqual(screen.text(11).rstrip(), "File not found" + REPORT_END)
                self.assertNotIn(harness.SHADE, "".join(screen.lines()), "nothing is drawn")
                self.assertEqual(run.press_until_end("Enter"), "exit 255")
                run.close()

    def test_the_settings_file_and_its_defaults(self):
        body = items()["rwc.cnf"]
        line = example(body).encode() + b"\r\n"
        size = int(re.search(r"\((\d+) bytes\)", body).group(1))
        self.assertEqual(len(line), size)
        self.assertIn("defaults (Running 1, Walking 2, Cycling 3, Mono, sound on)", body)
        defaults = harness.setup_screen("3", codes=("1", "2", "3"), color_choice=3,
                                        sound_choice=1)
        # A missing file: the defaults, no file after Esc, and a save writes the example,
        # whose codes are the defaults.
        for leave, written in ((["Escape"], None), (["Tab"] * 3 + ["Enter"], line)):
            with self.subTest(leave=leave):
                run = Run(self, cnf=None)
                run.start()
                run.wait_picture(defaults, what="the defaults")
                run.keys(*leave)
                self.assertEqual(run.wait_status(), "exit 7")
                self.assertEqual(run.read("rwc.cnf") if run.exists("rwc.cnf") else None, written)
                run.close()
        # The example itself reads back as the defaults do.
        run = Run(self, cnf=line)
        run.start()
        run.wait_picture(defaults, what="the example's settings")

    def test_the_hand_written_settings_of_the_examples(self):
        # The EXAMPLES section's printf line, run by the shell, gives the settings it names.
        examples = manual_page.section("EXAMPLES")
        line = next(manual_page.plain(l) for l in examples if l.startswith("printf "))
        self.assertIn("Walking first and Running second on the main menu, Cycling off it, "
                      "Scheme 2 and the sound off", manual_page.text(examples))
        run = Run(self, cnf=None)
        subprocess.run(["sh", "-c", line], cwd=run.work, check=True)
        run.start()
        run.wait_picture(harness.setup_screen("2", codes=("2", "1", " "), color_choice=2,
                                              sound_choice=2),
                         what="the settings the example wrote")

    def test_the_main_program_in_any_case(self):
        self.assertIn("matched without regard to case", items()["NUVA.EXE"])
        for name in ("nuva.exe", "Nuva.Exe"):
            with self.subTest(name):
                run = Run(self, main_program=None)
                run.install_main_program("sh", name=name)
                run.start()
                run.wait_text(25, 1, harness.EVENTS_HINT)
                run.keys("Escape")
                self.assertEqual(run.wait_status(), "exit 7")
                run.close()

    def test_a_save_that_fails(self):
        text = manual_page.text(manual_page.section("FILES"))
        self.assertIn("A read-only file is not replaced: the save fails with "
                      "\u201cPath/File access error\u201d", text)
        self.assertIn("the save fails with \u201cBad file mode\u201d", text)
        for message, prepare in (
                ("Path/File access error", lambda run: os.chmod(run.path("rwc.cnf"), 0o444)),
                ("Bad file mode", lambda run: (os.remove(run.path("rwc.cnf")),
                                               os.mkfifo(run.path("rwc.cnf"))))):
            with self.subTest(message):
                run = Run(self)
                prepare(run)
                before = sorted(os.listdir(run.work))
                run.start()
                run.wait_text(25, 1, harness.EVENTS_HINT)
                save_scheme_2(run)
                self.report(run, message)
                self.assertEqual(sorted(os.listdir(run.work)), before, "no file is left behind")
                if message != "Bad file mode":
                    self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
                run.close()

    def test_a_save_breaks_a_hard_link(self):
        self.assertIn("a save breaks a hard link", manual_page.text(manual_page.section("FILES")))
        run = Run(self)
        os.link(run.path("rwc.cnf"), run.path("other.cnf"))
        run.start()
        run.wait_text(25, 1, harness.EVENTS_HINT)
        save_scheme_2(run)
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), SCHEME_2)
        self.assertEqual(run.read("other.cnf"), harness.VALID_CNF,
                         "the other name keeps the old settings")
        self.assertNotEqual(os.stat(run.path("rwc.cnf")).st_ino,
                            os.stat(run.path("other.cnf")).st_ino)

    def test_a_bind_mounted_settings_file_is_not_replaced(self):
        self.assertIn("(a bind mount) cannot be renamed over: the save fails with "
                      "\u201cDevice I/O error\u201d and the file is untouched",
                      manual_page.text(manual_page.section("FILES")))
        reason = can_bind_mount()
        if reason:
            harness.cannot_run(self, reason)
        run = Run(self)
        mounted = b'"2","1","3","3","2"\r\n'
        run.write("mounted.cnf", mounted, run.base)
        # The mount lives in the program's own namespace and goes with it.
        bind = "mount --bind %s %s && exec " % (
            shlex.quote(run.path("mounted.cnf", run.base)), shlex.quote(run.path("rwc.cnf")))
        run.start(command=lambda launch: "unshare -m --propagation private sh -c %s" %
                  shlex.quote(bind + launch))
        run.wait_picture(harness.setup_screen("3", codes=("2", "1", "3"), color_choice=3,
                                              sound_choice=2),
                         what="the settings of the mounted file")
        save_scheme_2(run)  # Right from Mono is Scheme 1
        self.report(run, "Device I/O error")
        self.assertEqual(run.read("mounted.cnf", run.base), mounted, "the file is untouched")
        self.assertEqual(sorted(os.listdir(run.work)), ["NUVA.EXE", "rwc.cnf", "rwc.ovl"])


if __name__ == "__main__":
    harness.main()
