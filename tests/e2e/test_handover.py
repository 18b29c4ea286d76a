"""The hand-over to the main program: the saved settings file, and what the stand-in
NUVA.EXE was handed (arguments, directory, environment), its exit code passing through and
the terminal or console put back as it was found. Runs the POSIX program, or the Windows
one under wine (runners.py)."""
import os
import unittest

import harness
import runners
import wine_harness
from harness import SHADE
from runners import RUNNER

MARKER = "x y\t\u00e9=z"
STATUS_CONTROL_C_EXIT = 0xC000013A

# A command-line tail that only survives if passed on byte for byte.
POSIX_TAIL = [b"", b"two words", b"caf\xc3\xa9 \xff\x01raw", b"--help", b"*", b"it's \"quoted\"", b"-"]

# The arguments each program is given, and the tail the main program must then be handed:
# the POSIX program passes its argument list on item by item; the Windows one passes the
# tail of its command line on exactly as it arrived (here as a shell makes it from the
# arguments, with quotes round those that hold a blank).
TAILS = {
    "typical run": {"POSIX": (POSIX_TAIL, POSIX_TAIL),
                    "Windows": (["--help", "two words"], ' --help "two words"')},
    "leaving": {"POSIX": ([b"a b", b""], [b"a b", b""]),
                "Windows": (["a b", ""], ' "a b" ""')},
    "any case": {"POSIX": ([b"x", b"  "], [b"x", b"  "]),
                 "Windows": (["x"], " x")},
}


def tail(which):
    return TAILS[which][RUNNER.name]


def program_environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return f.read().split(b"\0")[:-1]


class HandoverTest(unittest.TestCase):

    def test_typical_run_saves_and_hands_over(self):
        # Valid settings, drive C; Tab to Colour, Right twice (Scheme 1 to Mono with a
        # wrap), Tab twice to Save, Enter.
        before = b'"1","2","3","1","1"\r\n'
        self.assertEqual(len(before), 21)
        given, handed = tail("typical run")
        run = RUNNER.run(self, cnf=before)
        run.start(args=given, env={"NUVA_E2E_MARKER": MARKER})
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        if not runners.WINDOWS:  # the environment as the kernel holds it for the program
            environment = program_environment(run.program_pid())

        run.keys("Tab", "Right", "Right", "Tab", "Tab")
        run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT and s.at(10, 56).ch == "*",
                 "the Save stop with the asterisk on Mono")
        run.keys("Enter")
        self.assertEqual(run.wait_status(), "exit 7", "the main program's exit code comes through")

        self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","3","1"\r\n')
        got = run.handover()
        self.assertIsNotNone(got, "the main program was started")
        self.assertEqual(RUNNER.handed_command(got), RUNNER.command(run, handed))
        self.assertEqual(RUNNER.handed_marker(got), MARKER, "the environment is passed on")
        self.assertEqual(got["cwd"], RUNNER.directory(run))
        if not runners.WINDOWS:
            # What only the POSIX runner sees: the whole environment, and the descriptors.
            if harness.compiled_standin():
                self.assertEqual(got["env"], environment, "the environment is passed on unchanged")
            else:  # the script stand-in's shell may add variables of its own
                self.assertLessEqual(set(environment), set(got["env"]))
            if got["fds"] is not None:
                self.assertEqual(got["fds"], [0, 1, 2], "no descriptor of this program is inherited")

        final = run.screen()
        self.assertEqual(final.at(25, 80)[:3], (SHADE, 0, 1), "the last cell gets the shade back")
        self.assertEqual([final.at(r, 26)[1:3] for r in (18, 19, 20)], [(15, 3)] * 3,
                         "the Save box keeps its active look")
        self.assertEqual(final.text(19, 29, 32), "Save")
        self.assertEqual(final.at(19, 29)[1:3], (15, 3))
        self.assertEqual(final.at(19, 30)[1:3], (0, 3))
        self.assertEqual(final.at(2, 1)[:3], (SHADE, 0, 1), "the screen keeps its start-up colours")
        found, left = RUNNER.state_before_and_after(run)
        self.assertEqual(left, found, "the terminal or console put back as it was found")
        self.assertEqual(run.pane_exit_status(), 7)

    def test_leaving_without_saving(self):
        # The file holds more than a save would write, so any rewrite would show.
        before = b'"1","2","3","1","1"\r\nkept as it is\r\n\x1a'
        given, handed = tail("leaving")
        ways_out = [
            ("Esc at Events", ["Escape"]),
            ("Esc after changing the colour", ["Tab", "Right", "Escape"]),
            ("Cancel after changing the sound", ["Tab", "Tab", "Right", "Tab", "Tab", "Enter"]),
            ("Esc on the Save box", ["Tab", "Right", "Tab", "Tab", "Escape"]),
        ]
        for name, keys in ways_out:
            with self.subTest(name):
                run = RUNNER.run(self, cnf=before)
                run.start(args=given)
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                run.keys(*keys)
                self.assertEqual(run.wait_status(), "exit 7")
                self.assertEqual(run.read("rwc.cnf"), before, "the settings file is untouched")
                got = run.handover()
                self.assertIsNotNone(got, "the main program was started")
                self.assertEqual(RUNNER.handed_command(got), RUNNER.command(run, handed))
                run.close()

    def test_main_program_found_in_any_case(self):
        given, handed = tail("any case")
        run = RUNNER.run(self, main_program=False)
        if runners.WINDOWS:
            run.install_standin(name="nuva.exe")
        else:  # a #! script serves as well as a native program
            run.install_main_program("sh", name="nuva.exe")
        run.start(args=given)
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")
        got = run.handover()
        self.assertIsNotNone(got, "the lower-case nuva.exe was started")
        self.assertEqual(RUNNER.handed_command(got), RUNNER.command(run, handed, name="nuva.exe"))
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)


if not runners.WINDOWS:
    class PosixHandoverTest(unittest.TestCase):
        """What only the POSIX program does: the file modes and links a save keeps."""

        def test_saved_file_keeps_link_and_mode(self):
            umask = os.umask(0)
            os.umask(umask)
            scheme_2 = b'"1","2","3","2","1"\r\n'  # Right from Scheme 1
            scheme_1 = b'"1","2","3","1","1"\r\n'  # Right from the default Mono

            # Each prepares the directory and tells the file a save writes, its mode and bytes.
            def through_a_link(run):
                os.rename(run.path("rwc.cnf"), run.path("real.cnf"))
                os.chmod(run.path("real.cnf"), 0o640)
                os.symlink("real.cnf", run.path("rwc.cnf"))
                return "real.cnf", 0o640, scheme_2

            def with_its_mode(run):
                os.chmod(run.path("rwc.cnf"), 0o604)
                return "rwc.cnf", 0o604, scheme_2

            def new_file(run):
                os.remove(run.path("rwc.cnf"))
                return "rwc.cnf", 0o666 & ~umask, scheme_1

            for prepare in (through_a_link, with_its_mode, new_file):
                with self.subTest(prepare.__name__):
                    run = harness.Run(self)
                    target, mode, saved = prepare(run)
                    run.start()
                    run.wait_text(25, 1, harness.EVENTS_HINT)
                    run.keys("Tab", "Right", "Tab", "Tab", "Enter")
                    self.assertEqual(run.wait_status(), "exit 7")
                    self.assertEqual(run.read(target), saved)
                    self.assertEqual(os.stat(run.path(target)).st_mode & 0o7777, mode)
                    self.assertEqual(os.path.islink(run.path("rwc.cnf")), target != "rwc.cnf")
                    run.close()


if runners.WINDOWS:
    # Command lines as a Windows shell would pass them: the program's name, quoted or not,
    # then a tail that only survives if it is passed on as it is (blanks, quotes,
    # backslashes, a tab).
    COMMAND_LINES = [
        ("nuvasetup.exe", ""),
        ("nuvasetup", "  --help \"two words\"  x\\\"y \\\\ * \"unclosed "),
        ("\"C:\\Program Files\\NUVA\\nuvasetup.exe\"", "\tcaf\u00e9"),
        ("\"nuvasetup\"", " -"),
    ]

    class WindowsHandoverTest(unittest.TestCase):
        """What only the Windows program does: a command line given whole, Ctrl+C as the
        console delivers it, and the run-time errors of a start that fails late."""

        def test_the_tail_goes_on_exactly_as_it_arrived(self):
            for name, command_tail in COMMAND_LINES:
                with self.subTest(command_line=name + command_tail):
                    run = wine_harness.WineRun(self)
                    run.start(command_line=name + command_tail)
                    run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                    run.keys("Escape")
                    self.assertEqual(run.wait_status(), "exit 7")
                    got = run.handover()
                    self.assertIsNotNone(got, "the main program was started")
                    self.assertEqual(got["cmdline"], runners.Windows.command(run, command_tail))
                    spawned = run.spawned()
                    self.assertEqual(spawned["exit"], 7)
                    self.assertEqual(got["console"], spawned["before"],
                                     "the console is put back before the main program starts")
                    self.assertEqual(spawned["after"], spawned["before"])
                    run.close()

        def test_ctrl_c_ends_the_program_and_puts_the_console_back(self):
            run = wine_harness.WineRun(self)
            run.start(command_line="nuvasetup")
            run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
            run.keys("C-c")
            run.wait_status()
            spawned = run.spawned()
            self.assertEqual(spawned["exit"], STATUS_CONTROL_C_EXIT)
            self.assertEqual(spawned["after"], spawned["before"], "modes and cursor as they were")
            self.assertIsNone(run.handover(), "the main program is not started")
            self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)

        def test_without_the_main_program_esc_ends_quietly(self):
            run = wine_harness.WineRun(self, main_program=False)
            run.start(command_line="nuvasetup")
            run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
            run.keys("Escape")
            run.wait_status()
            spawned = run.spawned()
            self.assertEqual(spawned["exit"], 0)
            self.assertEqual(spawned["after"], spawned["before"], "modes and cursor as they were")

        def test_a_main_program_that_is_no_program_is_a_late_failure(self):
            run = wine_harness.WineRun(self, main_program=False)
            run.write("NUVA.EXE", b"not a program\r\n")
            run.start()
            run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
            run.keys("Escape")
            run.wait(lambda s: any("run-time error R6006" in line for line in s.lines()),
                     "the message of a bad format")
            self.assertEqual(run.wait_status(), "exit 255")


if __name__ == "__main__":
    RUNNER.main()
