"""The manual page's EXIT STATUS section against the real program: each status it lists
is one this file brings about, in each way the page names, and the page lists no other."""
import os
import subprocess
import unittest

import harness
import manual_page
import ptyrun
from harness import Run

REPORT_END = " in line 0 of module NUVASETU at address 0000:0000"
PROMPT = "Hit any key to return to system"


def statuses_of_the_page():
    """{status: its text} of the list in EXIT STATUS."""
    return {tag: body for tag, body, _ in manual_page.tagged(manual_page.section("EXIT STATUS"))}


def save(run):
    run.keys("Tab", "Tab", "Tab")
    run.wait_text(25, 1, harness.ACTION_HINT)
    run.keys("Enter")


class ManualExitStatusTest(unittest.TestCase):

    def test_the_page_lists_the_statuses_this_file_brings_about(self):
        self.assertEqual(sorted(statuses_of_the_page()), ["0", "129", "255"])

    def test_the_main_programs_own_status(self):
        self.assertIn("the exit status is the main program's own",
                      manual_page.text(manual_page.section("EXIT STATUS")))
        run = Run(self)  # the stand-in ends with 7
        run.start()
        run.wait_text(25, 1, harness.EVENTS_HINT)
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.pane_exit_status(), 7)

    def test_0_esc_or_cancel_without_a_main_program(self):
        self.assertIn("Esc or Cancel", statuses_of_the_page()["0"])
        for name, keys in (("Esc", ["Escape"]), ("Cancel", ["Tab"] * 4 + ["Enter"])):
            with self.subTest(name):
                run = Run(self, main_program=None)
                run.start()
                run.wait_text(25, 1, harness.EVENTS_HINT)
                run.keys(*keys)
                self.assertEqual(run.wait_status(), "exit 0")
                self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
                run.close()

    def test_129_when_the_terminal_goes_away(self):
        self.assertIn("The terminal went away", statuses_of_the_page()["129"])
        work = ptyrun.work_folder(self)
        with open(os.path.join(work, "NUVA.EXE"), "w") as f:
            f.write(harness.STANDIN_SH)
        os.chmod(os.path.join(work, "NUVA.EXE"), 0o755)
        pid, master, slave, _ = ptyrun.start_on_pty(work)
        os.close(slave)
        ptyrun.read_for(master, 0.3)  # the first screen
        os.close(master)  # the hang-up
        status = ptyrun.wait_exit(pid, harness.WAIT_SECONDS)
        self.assertIsNotNone(status, "the program ended")
        self.assertEqual(os.waitstatus_to_exitcode(status), 129)
        with open(os.path.join(work, "rwc.cnf"), "rb") as f:
            self.assertEqual(f.read(), harness.VALID_CNF, "nothing is saved")
        self.assertFalse(os.path.exists(os.path.join(work, "handover.cwd")),
                         "the main program is not started")

    def test_255_the_standard_error_report(self):
        text = statuses_of_the_page()["255"]
        example = manual_page.quoted(["255 " + text])[0]
        self.assertTrue(example.endswith(REPORT_END), example)
        self.assertIn("Hit any key to return to system", text)

        # On the terminal: the example's report, the prompt, a wait for a key.
        run = Run(self, ovl=None)
        run.start()
        screen = run.wait_text(13, 1, PROMPT)
        self.assertEqual(screen.text(11).rstrip(), example)
        self.assertIsNone(run.status(), "the report waits for a key")
        self.assertEqual(run.press_until_end("Enter"), "exit 255")
        run.close()

        # Each cause the page names, with standard output redirected: the report goes
        # there, and no key is awaited.
        def no_record(run):
            os.remove(run.path("rwc.ovl"))
            return "File not found", None

        def failed_save(run):
            os.chmod(run.path("rwc.cnf"), 0o444)
            return "Path/File access error", save

        def no_main_program_after_save(run):
            os.remove(run.path("NUVA.EXE"))
            return "File not found", save

        def main_program_that_cannot_start(run):  # executable, but no program format
            with open(run.path("NUVA.EXE"), "wb") as f:
                f.write(b"\x7fnot a program\n")
            return "run-time error R6006", lambda run: run.keys("Escape")

        for cause in (no_record, failed_save, no_main_program_after_save,
                      main_program_that_cannot_start):
            with self.subTest(cause.__name__):
                run = Run(self)
                message, leave = cause(run)
                out = os.path.join(run.control, "out.txt")
                run.start(stdout=out)
                if leave:
                    run.wait_text(25, 1, harness.EVENTS_HINT)
                    leave(run)
                self.assertEqual(run.wait_status(), "exit 255")
                with open(out, "rb") as f:
                    self.assertIn(message.encode(), f.read())
                self.assertIsNone(run.handover(), "the main program did not run")
                run.close()

    def test_255_when_no_terminal_can_be_opened(self):
        self.assertIn("no terminal can be opened (one line on standard error)",
                      statuses_of_the_page()["255"])
        work = ptyrun.work_folder(self)
        result = subprocess.run([harness.binary_path()], cwd=work, start_new_session=True,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=harness.WAIT_SECONDS)
        self.assertEqual(result.returncode, 255)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        with open(os.path.join(work, "rwc.cnf"), "rb") as f:
            self.assertEqual(f.read(), harness.VALID_CNF)


if __name__ == "__main__":
    harness.main()
