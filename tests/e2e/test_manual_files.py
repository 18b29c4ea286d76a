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
import other_user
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


def sanitized():
    """Whether the program under test is built with AddressSanitizer."""
    with open(harness.binary_path(), "rb") as f:
        return b"__asan_init" in f.read()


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
                         ["Bad file mode", "Device I/O error", "Disk full", "Disk not ready",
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
        self.assertIn("A file-size limit the line does not fit under fails the save with "
                      "\u201cDisk full\u201d", text)
        for message, prepare, limit in (
                ("Path/File access error", lambda run: os.chmod(run.path("rwc.cnf"), 0o444), None),
                ("Bad file mode", lambda run: (os.remove(run.path("rwc.cnf")),
                                               os.mkfifo(run.path("rwc.cnf"))), None),
                ("Disk full", lambda run: None, 0)):
            with self.subTest(message):
                run = Run(self)
                prepare(run)
                before = sorted(os.listdir(run.work))
                run.start(file_size_limit=limit)
                run.wait_text(25, 1, harness.EVENTS_HINT)
                save_scheme_2(run)
                self.report(run, message)
                self.assertEqual(sorted(os.listdir(run.work)), before, "no file is left behind")
                if message != "Bad file mode":
                    self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
                run.close()

    def test_a_save_breaks_a_hard_link(self):
        self.assertIn("a save that replaces the file breaks a hard link",
                      manual_page.text(manual_page.section("FILES")))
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

    def saved_by(self, run, user, wrap=None):
        """Starts the program as `user` ("root" or "nobody"), under the launcher command
        `wrap` if given, saves Scheme 2 and waits for the main program's exit code 7."""
        if user == "nobody":
            command = other_user.through_setpriv(run, then=wrap)
        else:
            command = wrap
        run.start(command=command)
        run.wait_text(25, 1, harness.EVENTS_HINT)
        save_scheme_2(run)
        self.assertEqual(run.wait_status(), "exit 7")

    def users(self):
        return ["root", "nobody"] if other_user.why_not() is None else []

    def test_a_save_in_place_keeps_the_file_and_every_name(self):
        text = manual_page.text(manual_page.section("FILES"))
        self.assertIn("Where a new file could not have all that, the save writes the file in place: "
                      "when the saver may not give it the old one's owner or group (only root gives "
                      "a file away, and only a member gives it a group), may not create a file in "
                      "the directory", text)
        self.assertIn("The file keeps its inode, and with it its owner, group, permission bits, "
                      "access control list, extended attributes and every other name.", text)
        reason = other_user.why_not()
        if reason:
            harness.cannot_run(self, reason)
        # nobody's own file, in root's folder or in root's group: as nobody it is written in
        # place; as root, who may do both, it is replaced and the other name keeps the old.
        for user in ("nobody", "root"):
            for case, folder_mode, group in (("root's folder", 0o755, 65534),
                                             ("root's group", 0o777, 0)):
                with self.subTest(user=user, case=case):
                    run = Run(self, main_program=None)
                    other_user.install_plain_main_program(run)
                    other_user.open_to_others(run)
                    os.chmod(run.work, folder_mode)
                    os.chown(run.path("rwc.cnf"), 65534, group)
                    os.chmod(run.path("rwc.cnf"), 0o640)
                    os.link(run.path("rwc.cnf"), run.path("other.cnf"))
                    before = os.stat(run.path("rwc.cnf"))
                    self.saved_by(run, user)
                    after = os.stat(run.path("rwc.cnf"))
                    self.assertEqual(run.read("rwc.cnf"), SCHEME_2)
                    in_place = user == "nobody"
                    self.assertEqual(after.st_ino == before.st_ino, in_place)
                    self.assertEqual(run.read("other.cnf"), SCHEME_2 if in_place else harness.VALID_CNF)
                    self.assertEqual((after.st_uid, after.st_gid, after.st_mode & 0o7777),
                                     (65534, group, 0o640))
                    self.assertEqual(sorted(os.listdir(run.work)),
                                     ["NUVA.EXE", "other.cnf", "rwc.cnf", "rwc.ovl"])
                    run.close()

    def test_a_save_through_a_link_without_proc(self):
        self.assertIn("or cannot learn the real name of the file a link names (with /proc hidden, "
                      "as in a chroot)", manual_page.text(manual_page.section("FILES")))
        reason = can_bind_mount()
        if reason:
            harness.cannot_run(self, reason)
        # /proc covered in the program's own mount namespace, which goes with it.
        hide = lambda launch: ("unshare -m --propagation unchanged sh -c %s" % shlex.quote(
            "mount --make-rprivate /proc && mount -t tmpfs nuva-no-proc /proc && exec " + launch))
        if sanitized():
            # The sanitizers' runtime needs /proc itself: it reads /proc/self/maps for the main
            # thread's stack, without which its own checks of the stack misfire, and to unwind
            # a throw. The build without them runs this; the unit tests cover the save there.
            self.skipTest("the sanitizers' runtime cannot run with /proc hidden")
        targets = ["present", "missing"]
        for user in self.users():
            for target in targets:
                with self.subTest(user=user, target=target):
                    run = Run(self, cnf=None, main_program=None)
                    other_user.install_plain_main_program(run)
                    other_user.open_to_others(run)
                    os.symlink("target.cnf", run.path("rwc.cnf"))
                    if target == "present":
                        run.write("target.cnf", harness.VALID_CNF)
                        os.chown(run.path("target.cnf"), 65534, 65534)
                    self.saved_by(run, user, wrap=hide)
                    self.assertEqual(os.readlink(run.path("rwc.cnf")), "target.cnf")
                    expected = SCHEME_2 if target == "present" else b'"1","2","3","1","1"\r\n'
                    self.assertEqual(run.read("target.cnf"), expected)
                    self.assertEqual(sorted(os.listdir(run.work)),
                                     ["NUVA.EXE", "rwc.cnf", "rwc.ovl", "target.cnf"])
                    run.close()

    def test_a_new_file_gets_what_any_new_file_there_gets(self):
        self.assertIn("A new file gets what any new file there gets: 0666 less the umask, or the "
                      "directory's default access control list.",
                      manual_page.text(manual_page.section("FILES")))
        if shutil.which("setfacl") is None or shutil.which("getfacl") is None:
            harness.cannot_run(self, "needs setfacl and getfacl (acl)")
        for user in self.users() or ["this user"]:
            for default in ("", "u:12345:rw-"):
                with self.subTest(user=user, default_acl=default):
                    run = Run(self, cnf=None, main_program=None)
                    other_user.install_plain_main_program(run)
                    os.chmod(run.base, 0o755)
                    os.chmod(run.work, 0o777)
                    if default:
                        subprocess.run(["setfacl", "-d", "-m", default, run.work], check=True)
                    wrap = lambda launch: "sh -c %s" % shlex.quote("umask 022 && exec " + launch)
                    self.saved_by(run, user, wrap=wrap)
                    # What a plain open by the same user makes there.
                    plain = ["sh", "-c", "umask 022 && : > plain.cnf"]
                    if user == "nobody":
                        plain = ["setpriv"] + list(other_user.NOBODY) + ["--"] + plain
                    subprocess.run(plain, cwd=run.work, check=True)
                    acl = lambda name: subprocess.run(["getfacl", "-cp", run.path(name)], check=True,
                                                      stdout=subprocess.PIPE).stdout
                    self.assertEqual(acl("rwc.cnf"), acl("plain.cnf"))
                    made, plain_made = os.stat(run.path("rwc.cnf")), os.stat(run.path("plain.cnf"))
                    self.assertEqual((made.st_mode, made.st_uid), (plain_made.st_mode, plain_made.st_uid))
                    self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","1","1"\r\n')
                    run.close()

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
