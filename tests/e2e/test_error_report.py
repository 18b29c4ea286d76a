"""The standard error report on the terminal and into a redirected standard output,
and the ends without a main program to hand over to."""
import os
import unittest

import harness
from harness import SHADE, Run

REPORT = "File not found in line 0 of module NUVASETU at address 0000:0000"
PROMPT = "Hit any key to return to system"


def left_at_save(scheme, color_choice):
    """The setup screen after Enter on Save: the Save box stays active, the hint line
    is the action line, and the last cell has its shade back."""
    p = harness.PALETTES[scheme]
    dialog = (p["inkText"], p["paperDialog"])
    pic = harness.setup_screen(scheme, color_choice=color_choice)
    pic.put(8, 22, "<", *dialog)
    pic.put(8, 66, ">", *dialog)
    for row, text in ((18, "┌────────╖"), (19, "│  S"), (20, "╘════════╝")):
        pic.put(row, 26, text, *p["highlight"])
    pic.put(19, 30, "ave", *dialog)
    pic.put(25, 1, harness.ACTION_HINT, p["inkStatus"], p["paperBackdrop"])
    pic.put(25, 80, SHADE, p["inkText"], p["paperBackdrop"])
    return pic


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
        run.keys("x")
        self.assertEqual(run.wait_status(), "exit 255")
        self.assertNotIn("x", "".join(run.screen().lines()), "the key is not echoed")
        self.assertIsNone(run.handover(), "the main program is not started")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)
        self.assertEqual(run.modes("after"), run.modes("before"))
        self.assertEqual(run.pane_exit_status(), 255)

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
        expected = left_at_save("1", color_choice=2)
        with_text_over(expected, 11, 1, REPORT)
        with_text_over(expected, 13, 1, PROMPT)
        run.wait_picture(expected, what="the report over the setup screen")
        self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","2","1"\r\n', "saved first")
        self.assertIsNone(run.status(), "the report waits for a key")
        run.keys("Enter")
        self.assertEqual(run.wait_status(), "exit 255")
        self.assertEqual(run.modes("after"), run.modes("before"))


if __name__ == "__main__":
    harness.main()
