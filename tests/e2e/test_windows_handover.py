"""The Windows program's save and hand-over under wine: the bytes of the saved settings file,
and what the stand-in NUVA.EXE was handed: the command-line tail exactly as it arrived, the
directory, the environment and the console, put back as it was found."""
import unittest

import harness
import wine_harness
from wine_harness import WineRun

MARKER = "x y\t\u00e9=z"
STATUS_CONTROL_C_EXIT = 0xC000013A

# Command lines as a Windows shell would pass them: the program's name, quoted or not, then a
# tail that only survives if it is passed on as it is (blanks, quotes, backslashes, a tab).
COMMAND_LINES = [
    ("nuvasetup.exe", ""),
    ("nuvasetup", "  --help \"two words\"  x\\\"y \\\\ * \"unclosed "),
    ("\"C:\\Program Files\\NUVA\\nuvasetup.exe\"", "\tcaf\u00e9"),
    ("\"nuvasetup\"", " -"),
]


class WindowsHandoverTest(unittest.TestCase):

    def expected_command_line(self, run, tail, name="NUVA.EXE"):
        return '"%s\\%s"%s' % (wine_harness.windows_path(run.work), name, tail)

    def test_save_writes_the_line_and_hands_over(self):
        run = WineRun(self)
        run.start(args=["--help", "two words"], env={"NUVA_E2E_MARKER": MARKER})
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Tab", "Right", "Right", "Tab", "Tab")
        run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT and s.at(10, 56).ch == "*",
                 "the Save stop with the asterisk on Mono")
        run.keys("Enter")
        self.assertEqual(run.wait_status(), "exit 7", "the main program's exit code comes through")
        self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","3","1"\r\n')
        got = run.handover()
        self.assertIsNotNone(got, "the main program was started")
        self.assertEqual(got["cmdline"], self.expected_command_line(run, ' --help "two words"'))
        self.assertEqual(got["cwd"], wine_harness.windows_path(run.work))
        self.assertEqual(got["marker"], MARKER, "the environment is passed on")
        final = run.screen()
        self.assertEqual(final.at(25, 80)[:3], (harness.SHADE, 0, 1), "the last cell gets the shade back")
        self.assertEqual(final.text(19, 29, 32), "Save")

    def test_the_tail_goes_on_exactly_as_it_arrived(self):
        for name, tail in COMMAND_LINES:
            with self.subTest(command_line=name + tail):
                run = WineRun(self)
                run.start(command_line=name + tail)
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                run.keys("Escape")
                self.assertEqual(run.wait_status(), "exit 7")
                got = run.handover()
                self.assertIsNotNone(got, "the main program was started")
                self.assertEqual(got["cmdline"], self.expected_command_line(run, tail))
                spawned = run.spawned()
                self.assertEqual(spawned["exit"], 7)
                self.assertEqual(got["console"], spawned["before"],
                                 "the console is put back before the main program starts")
                self.assertEqual(spawned["after"], spawned["before"])
                run.close()

    def test_main_program_found_in_any_case(self):
        run = WineRun(self, main_program=False)
        run.install_standin(name="nuva.exe")
        run.start(args=["x"])
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")
        got = run.handover()
        self.assertIsNotNone(got, "the lower-case nuva.exe was started")
        self.assertEqual(got["cmdline"], self.expected_command_line(run, " x", name="nuva.exe"))
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)

    def test_ctrl_c_ends_the_program_and_puts_the_console_back(self):
        run = WineRun(self)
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
        run = WineRun(self, main_program=False)
        run.start(command_line="nuvasetup")
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Escape")
        run.wait_status()
        spawned = run.spawned()
        self.assertEqual(spawned["exit"], 0)
        self.assertEqual(spawned["after"], spawned["before"], "modes and cursor as they were")

    def test_a_main_program_that_is_no_program_is_a_late_failure(self):
        run = WineRun(self, main_program=False)
        run.write("NUVA.EXE", b"not a program\r\n")
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Escape")
        run.wait(lambda s: any("run-time error R6006" in line for line in s.lines()),
                 "the message of a bad format")
        self.assertEqual(run.wait_status(), "exit 255")


if __name__ == "__main__":
    wine_harness.main()
