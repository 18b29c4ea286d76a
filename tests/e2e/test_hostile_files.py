"""Hostile files and disks: data files that are not regular files and a huge settings
file start the program at once and small; a signal while a save waits for a slow disk
leaves the old settings file and nothing else; a directory deeper than PATH_MAX works
for the files and the hand-over alike."""
import os
import shlex
import shutil
import signal
import sys
import unittest

import harness
import other_user
from harness import Run

MIB = 1024 * 1024
# Far under what a reading that holds the file would need (the file is 100 MB), and
# well over what the program's own data can vary by.
EXTRA_MEMORY_LIMIT_KIB = 4 * 1024
START_SECONDS = 2.0  # a spinning or waiting start never shows its first screen
REPORT = "Bad file mode in line 0 of module NUVASETU at address 0000:0000"

# A disk that takes its time: strace holds each fsync back for 3 s before it runs.
SLOW_DISK = "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=3s "
FSYNC = "74" if os.uname().machine == "x86_64" else None  # the system call's number


def in_system_call(pid, number):
    """True while the process waits at the entry of system call `number`."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split(" ", 1)[0] == number
    except OSError:
        return False


def peak_resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for process %d" % pid)


class DataFilesTest(unittest.TestCase):

    def make_node(self, run, kind, name):
        """Makes `name` in the run's directory as `kind`; returns a FIFO writer to close."""
        path = run.path(name)
        if kind == "link to /dev/zero":
            os.symlink("/dev/zero", path)
        elif kind == "FIFO without a writer":
            os.mkfifo(path)
        elif kind == "FIFO whose writer writes nothing":
            os.mkfifo(path)
            return os.open(path, os.O_RDWR)
        return None

    def test_data_files_that_are_not_regular_files_are_unreadable_at_once(self):
        kinds = ["link to /dev/zero", "FIFO without a writer", "FIFO whose writer writes nothing"]
        for name in ("rwc.cnf", "rwc.ovl"):
            for kind in kinds:
                with self.subTest(file=name, kind=kind):
                    run = Run(self, cnf=None if name == "rwc.cnf" else harness.VALID_CNF,
                              ovl=None if name == "rwc.ovl" else harness.VALID_OVL)
                    writer = self.make_node(run, kind, name)
                    if writer is not None:
                        self.addCleanup(os.close, writer)
                    run.start()
                    if name == "rwc.cnf":
                        # The defaults: Running 1, Walking 2, Cycling 3, Mono, sound on.
                        run.wait_picture(harness.setup_screen("3", color_choice=3),
                                         timeout=START_SECONDS, what="the screen with the defaults")
                        run.keys("Escape")
                        self.assertEqual(run.wait_status(), "exit 7")
                    else:
                        run.wait_text(11, 1, REPORT, timeout=START_SECONDS)
                        self.assertEqual(run.press_until_end("Enter"), "exit 255")
                        self.assertIsNone(run.handover())
                    self.assertEqual(os.path.islink(run.path(name)), kind == "link to /dev/zero",
                                     "the node is left as it was")
                    run.close()

    def test_a_huge_settings_file_starts_at_once_and_small(self):
        # The sound code runs to the end of a 100 MB file, its quote never closed: an item
        # that a reader holding what it reads would hold whole.
        huge = b'"1","2","3","2","' + b"x" * (100 * MIB)
        peaks = {}
        for name, cnf in (("normal", harness.VALID_CNF), ("huge", huge)):
            run = Run(self, cnf=cnf)
            run.start()
            if name == "huge":
                # Scheme 2; the sound code "xxx..." has the value 0: no slot's asterisk.
                # At most 64 MiB is read, twice: a fraction of a second, but a few times
                # that under the sanitizers.
                run.wait_picture(harness.setup_screen("2", color_choice=2, sound_choice=0),
                                 what="the screen from the huge file")
            else:
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
            peaks[name] = peak_resident_kib(run.program_pid())
            run.keys("Escape")
            self.assertEqual(run.wait_status(), "exit 7")
            run.close()
        self.assertLess(peaks["huge"] - peaks["normal"], EXTRA_MEMORY_LIMIT_KIB,
                        "peak resident memory %d KiB with the huge file, %d KiB with a normal one"
                        % (peaks["huge"], peaks["normal"]))


class SaveSignalTest(unittest.TestCase):

    def test_a_signal_while_the_save_waits_for_the_disk_leaves_only_the_old_file(self):
        if shutil.which("strace") is None:
            harness.cannot_run(self, "strace is not installed")
        if FSYNC is None:
            harness.cannot_run(self, "the fsync system call's number is known here for x86-64 only")
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                run = Run(self)
                run.start(command=lambda launch: SLOW_DISK + launch)
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                before = sorted(os.listdir(run.work))
                run.keys("Tab", "Right", "Tab", "Tab")
                run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT,
                         "the Save stop with Scheme 2 chosen")
                run.keys("Enter")
                pid = run.program_pid()
                harness.wait_until(lambda: in_system_call(pid, FSYNC), "the save's fsync", self)
                os.kill(pid, sig)
                self.assertIn(run.wait_status(), ("signal %d" % sig, "exit %d" % (128 + sig)))
                self.assertEqual(sorted(os.listdir(run.work)), before,
                                 "the old files and nothing else")
                self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
                self.assertIsNone(run.handover())
                run.close()


    def test_a_signal_while_a_save_through_a_link_to_nothing_waits_leaves_the_link_as_it_was(self):
        # The save has made the file the link names and waits to flush the line into it:
        # Ctrl+C, a hang-up or SIGTERM removes that file again, whoever saves.
        if shutil.which("strace") is None:
            harness.cannot_run(self, "strace is not installed")
        if FSYNC is None:
            harness.cannot_run(self, "the fsync system call's number is known here for x86-64 only")
        users = ["root", "nobody"] if other_user.why_not() is None else ["this user"]
        for user in users:
            for how in ("Ctrl+C", "SIGHUP", "SIGTERM"):
                with self.subTest(user=user, signal=how):
                    run = Run(self, cnf=None, main_program=None)
                    other_user.install_plain_main_program(run)
                    os.symlink("target.cnf", run.path("rwc.cnf"))
                    slow = lambda launch: SLOW_DISK + launch
                    if user == "nobody":
                        other_user.open_to_others(run)
                        command = other_user.through_setpriv(run, then=slow)
                    else:
                        command = slow
                    run.start(command=command)
                    run.wait_picture(harness.setup_screen("3", color_choice=3), what="the defaults")
                    before = sorted(os.listdir(run.work))
                    run.keys("Tab", "Right", "Tab", "Tab")
                    run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT, "the Save stop")
                    run.keys("Enter")
                    pid = run.program_pid()
                    harness.wait_until(lambda: in_system_call(pid, FSYNC), "the save's fsync", self)
                    if how == "Ctrl+C":
                        run.keys("C-c")
                        sig = signal.SIGINT
                    else:
                        sig = getattr(signal, how)
                        os.kill(pid, sig)
                    self.assertIn(run.wait_status(), ("signal %d" % sig, "exit %d" % (128 + sig)))
                    self.assertEqual(sorted(os.listdir(run.work)), before,
                                     "the link to nothing and nothing else")
                    self.assertEqual(os.readlink(run.path("rwc.cnf")), "target.cnf")
                    run.close()


# Directories of long names, nested deeper than PATH_MAX: no whole path reaches a call,
# so each is made, entered and removed relative to the one above.
DEEP_NAME = "d" * 199
DEEP_LEVELS = os.pathconf("/", "PC_PATH_MAX") // (len(DEEP_NAME) + 1) + 2

# Enters the deep directory below argv[2] step by step, then runs the launcher command.
ENTER_DEEP = ("import os, shlex, sys\n"
              "os.chdir(sys.argv[2])\n"
              "for _ in range(%d): os.chdir(%r)\n"
              "command = shlex.split(sys.argv[1])\n"
              "os.execv(command[0], command)\n" % (DEEP_LEVELS, DEEP_NAME))


class DeepDirectoryTest(unittest.TestCase):

    def test_a_file_size_limit_gives_the_report_and_leaves_the_old_file(self):
        # Under `ulimit -f 0` the save's write fails instead of ending the program by SIGXFSZ.
        run = Run(self)
        run.start(file_size_limit=0)
        run.wait_text(25, 1, harness.EVENTS_HINT)
        run.keys("Tab", "Right", "Tab", "Tab", "Enter")
        screen = run.wait_text(13, 1, "Hit any key to return to system")
        report = "Disk full in line 0 of module NUVASETU at address 0000:0000"
        self.assertEqual(screen.text(11, 1, len(report)), report)
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
        self.assertEqual(sorted(os.listdir(run.work)), ["NUVA.EXE", "rwc.cnf", "rwc.ovl"])
        self.assertEqual(run.press_until_end("Enter"), "exit 255")
        self.assertIsNone(run.handover())

    def test_the_main_program_gets_the_file_size_signal_as_it_was(self):
        for ignore in ((), ("SIGXFSZ",)):
            with self.subTest(ignore=ignore):
                run = Run(self)
                run.start(ignore=ignore)
                run.wait_text(25, 1, harness.EVENTS_HINT)
                run.keys("Tab", "Right", "Tab", "Tab", "Enter")
                self.assertEqual(run.wait_status(), "exit 7")
                self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","2","1"\r\n')
                ignored = run.handover()["ignored"]
                self.assertEqual(signal.SIGXFSZ in ignored, bool(ignore), ignored)
                run.close()

    def make_deep_directory(self, top):
        """Makes the deep directory under `top`; returns a descriptor of it."""
        fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(DEEP_LEVELS):
            os.mkdir(DEEP_NAME, dir_fd=fd)
            below = os.open(DEEP_NAME, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = below
        self.addCleanup(os.close, fd)
        return fd

    def write_at(self, fd, name, data, mode=0o644):
        out = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode, dir_fd=fd)
        os.write(out, data)
        os.close(out)

    def read_at(self, fd, name):
        source = os.open(name, os.O_RDONLY, dir_fd=fd)
        with os.fdopen(source, "rb") as f:
            return f.read()

    def test_save_and_hand_over_from_a_directory_deeper_than_path_max(self):
        standin = harness.compiled_standin()
        if standin is None:
            harness.cannot_run(self, "no C compiler for the stand-in main program")
        run = Run(self, cnf=None, ovl=None, main_program=None)
        deep = self.make_deep_directory(run.work)
        full_path = os.path.join(run.work, *[DEEP_NAME] * DEEP_LEVELS)
        self.assertGreater(len(full_path), os.pathconf("/", "PC_PATH_MAX"))
        self.write_at(deep, "rwc.ovl", harness.VALID_OVL)
        self.write_at(deep, "rwc.cnf", harness.VALID_CNF)
        with open(standin, "rb") as f:
            self.write_at(deep, "NUVA.EXE", f.read(), 0o755)

        run.start(args=["--tail"], cwd=".", command=lambda launch: "%s -c %s %s %s" % (
            shlex.quote(sys.executable), shlex.quote(ENTER_DEEP), shlex.quote(launch),
            shlex.quote(run.work)))
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen from the deep directory")
        run.keys("Tab", "Right", "Tab", "Tab")  # Scheme 2, then the Save box
        run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT, "the Save stop")
        run.keys("Enter")
        self.assertEqual(run.wait_status(), "exit 7", "the main program ran")

        self.assertEqual(self.read_at(deep, "rwc.cnf"), b'"1","2","3","2","1"\r\n')
        argv = self.read_at(deep, "handover.argv").split(b"\0")[:-1]
        self.assertEqual(argv, [os.fsencode(os.path.join(full_path, "NUVA.EXE")), b"--tail"],
                         "its full path first, then the tail")
        self.assertEqual(sorted(n for n in os.listdir(deep) if n.startswith(".")), [],
                         "no temporary file left")


if __name__ == "__main__":
    harness.main()
