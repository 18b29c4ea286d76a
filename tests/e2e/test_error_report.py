"""The standard error report on the terminal and into a redirected standard output,
and the ends without a main program to hand over to."""
import os
import subprocess
import unittest

import harness
from harness import SHADE, Run

REPORT = "File not found in line 0 of module NUVASETU at address 0000:0000"
PROMPT = "Hit any key to return to system"


def with_text_over(pic, row, column, text):
    """Report text changes characters, not colours."""
    for i, ch in enumerate(text):
        cell = pic.at(row, column + i)
        pic.put(row, column + i, ch, cell.ink, cell.paper)
    return pic


class ErrorReportTest(unittest.TestCase):

    def test_no_startup_record_on_the_terminal(self):
        run = Run(self, ovl=None)
        run.start()
        screen = run.wait_text(13, 1, PROMPT)
        self.assertEqual(screen.text(11).rstrip(), REPORT)
        self.assertEqual(screen.text(11, 1, len(REPORT)), REPORT)
        blank_rows = [r for r in range(1, 26) if r not in (11, 13)]
        self.assertEqual([screen.text(r).strip() for r in blank_rows], [""] * len(blank_rows),
                         "nothing else is drawn")
        self.assertIsNone(run.status(), "the report waits for a key")
        self.assertEqual(harness.process_state(run.program_pid()), "S",
                         "it sleeps while it waits")
        self.assertEqual(run.press_until_end("Enter"), "exit 255")
        self.assertEqual(run.screen().text(11).rstrip(), REPORT, "the report stays on view")
        self.assertIsNone(run.handover(), "the main program is not started")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
        self.assertEqual(run.modes("after"), run.modes("before"))
        self.assertEqual(run.pane_exit_status(), 255)

    def test_keys_typed_at_the_report_are_not_echoed(self):
        # A key typed right after the prompt falls into the short pause (and is discarded);
        # one typed later ends the wait. Neither shows on the screen.
        run = Run(self, ovl=None)
        run.start()
        run.wait_text(13, 1, PROMPT)
        run.keys("x")
        self.assertEqual(run.press_until_end("q"), "exit 255")
        screen = "\n".join(run.screen().lines())
        self.assertNotIn("x", screen, "a key typed during the pause is not echoed")
        self.assertNotIn("q", screen, "the key that ends the wait is not echoed")

    def test_no_startup_record_with_output_redirected(self):
        run = Run(self, ovl=None)
        out = os.path.join(run.control, "out.txt")
        run.start(stdout=out)
        self.assertEqual(run.wait_status(), "exit 255", "no key is awaited")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), ("\r\n%s\r\n" % REPORT).encode())
        self.assertEqual([line.strip() for line in run.screen().lines()], [""] * 25,
                         "nothing reaches the screen")
        self.assertIsNone(run.handover())

    def test_esc_without_main_program_ends_quietly(self):
        run = Run(self, main_program=None)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 0")
        expected = harness.setup_screen("1")
        expected.put(25, 80, SHADE, 0, 1)
        screen = run.wait_picture(expected, what="the setup screen left in place")
        self.assertEqual(screen.cursor, (10, 25), "the cursor stands at row 10, column 25")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
        self.assertEqual(sorted(os.listdir(run.work)), ["rwc.cnf", "rwc.ovl"])
        self.assertEqual(run.modes("after"), run.modes("before"))

    def test_save_without_main_program_reports_after_writing(self):
        run = Run(self, main_program=None)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Tab", "Right", "Tab", "Tab")
        run.wait_text(25, 1, harness.ACTION_HINT)
        run.keys("Enter")
        expected = harness.left_at_save("1", color_choice=2)
        with_text_over(expected, 11, 1, REPORT)
        with_text_over(expected, 13, 1, PROMPT)
        run.wait_picture(expected, what="the report over the setup screen")
        self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","2","1"\r\n', "saved first")
        self.assertIsNone(run.status(), "the report waits for a key")
        self.assertEqual(run.press_until_end("Enter"), "exit 255")
        self.assertEqual(run.modes("after"), run.modes("before"))

    def test_closed_standard_files_are_not_the_terminal(self):
        # Started with standard input or output closed, the program opens them on /dev/null:
        # its own terminal never takes their numbers, so the report neither goes to the
        # screen for a closed output nor waits for a key.
        for closed in ([0], [1], [0, 1, 2]):
            with self.subTest(closed=closed):
                run = Run(self, main_program=None)
                run.start(close=closed)
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                run.keys("Tab", "Right", "Tab", "Tab")
                run.wait_text(25, 1, harness.ACTION_HINT)
                run.keys("Enter")
                self.assertEqual(run.wait_status(), "exit 255", "no key is awaited")
                self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","2","1"\r\n', "saved first")
                screen = run.screen()
                self.assertNotIn(PROMPT, "\n".join(screen.lines()))
                on_screen = screen.text(11, 1, len(REPORT))
                if 1 in closed:
                    self.assertNotEqual(on_screen, REPORT, "a closed output is not the screen")
                else:
                    self.assertEqual(on_screen, REPORT, "the report on the screen")
                self.assertEqual(run.modes("after"), run.modes("before"))
                run.close()

    def test_failed_checks_after_save(self):
        def read_only_settings(run):
            os.chmod(run.path("rwc.cnf"), 0o444)

        def main_program_not_executable(run):
            os.chmod(run.path("NUVA.EXE"), 0o644)

        def main_program_a_directory(run):
            os.remove(run.path("NUVA.EXE"))
            os.mkdir(run.path("NUVA.EXE"))

        saved = b'"1","2","3","2","1"\r\n'
        cases = [
            # what is wrong, message, the settings file afterwards
            (read_only_settings, "Path/File access error", harness.VALID_CNF),
            (main_program_not_executable, "Path/File access error", saved),
            (main_program_a_directory, "Bad file mode", saved),
        ]
        for spoil, message, settings in cases:
            with self.subTest(spoil.__name__):
                run = Run(self)
                spoil(run)
                run.start()
                run.wait_text(25, 1, harness.EVENTS_HINT)
                run.keys("Tab", "Right", "Tab", "Tab", "Enter")
                screen = run.wait_text(13, 1, PROMPT)
                line = message + REPORT[len("File not found"):]
                self.assertEqual(screen.text(11, 1, len(line)), line)
                self.assertEqual(run.read("rwc.cnf"), settings)
                self.assertEqual(sorted(os.listdir(run.work)), ["NUVA.EXE", "rwc.cnf", "rwc.ovl"],
                                 "no temporary file is left behind")
                self.assertEqual(run.press_until_end("Enter"), "exit 255")
                self.assertIsNone(run.handover())
                run.close()

    def test_main_program_of_a_bad_format(self):
        run = Run(self, main_program=None)
        run.write("NUVA.EXE", b"neither a native program nor a script\n")
        os.chmod(run.path("NUVA.EXE"), 0o755)
        run.start()
        run.wait_text(25, 1, harness.EVENTS_HINT)
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 255")
        lines = [line.rstrip() for line in run.screen().lines()]
        self.assertIn("run-time error R6006", lines)
        at = lines.index("run-time error R6006")
        self.assertEqual(lines[at + 1], "- bad format on exec")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
        self.assertEqual(run.modes("after"), run.modes("before"))

    def test_no_terminal(self):
        # Without a controlling terminal: one line on standard error, exit 255, nothing changed.
        run = Run(self)
        proc = subprocess.run([harness.binary_path(), "arg"], cwd=run.work, start_new_session=True,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=harness.WAIT_SECONDS)
        self.assertEqual(proc.returncode, 255)
        self.assertEqual(proc.stdout, b"")
        self.assertEqual(proc.stderr.count(b"\n"), 1, proc.stderr)
        self.assertTrue(proc.stderr.endswith(b"\n"), proc.stderr)
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
        self.assertIsNone(run.handover())


if __name__ == "__main__":
    harness.main()
