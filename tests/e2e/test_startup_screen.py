"""The start-up screen as the user sees it: every cell's character and colours under each
colour scheme, and the cursor on the Running code. Runs the POSIX program, its screen read
from the pane, or the Windows one under wine, its screen read from the console's cells
(runners.py)."""
import os
import time
import unittest

import harness
import runners
import wine_harness
from harness import SHADE
from runners import RUNNER


def settings_with_colour(code):
    return b'"1","2","3","%s","1"\r\n' % code.encode()


def row_text(picture, row):
    return "".join(cell.ch for cell in picture.rows[row - 1])


class StartupScreenTest(unittest.TestCase):

    # A few cells as a user would describe them, next to the whole-picture check.
    CHARACTERISTIC = [
        # scheme, (row, column), character, ink, paper
        ("1", (2, 1), SHADE, 0, 1),      # blue shaded backdrop
        ("1", (4, 36), "S", 0, 3),       # "S E T U P" on the cyan dialog
        ("1", (3, 11), "╔", 0, 3),
        ("1", (22, 69), "╝", 0, 3),
        ("1", (4, 70), " ", 0, 0),       # shadow, right strip
        ("1", (23, 13), " ", 0, 0),      # shadow, bottom strip
        ("1", (25, 3), "E", 7, 1),       # events hint in grey on the backdrop paper
        ("1", (8, 22), "<", 15, 3),      # active field brackets in bright white
        ("2", (2, 1), SHADE, 0, 4),      # red backdrop
        ("2", (4, 36), "S", 0, 6),       # brown dialog
        ("2", (4, 70), " ", 0, 0),
        ("2", (25, 3), "E", 7, 4),
        ("3", (2, 1), SHADE, 0, 7),      # black on grey throughout
        ("3", (4, 36), "S", 0, 7),
        ("3", (4, 71), " ", 0, 0),
        ("3", (25, 3), "E", 0, 7),
        ("3", (8, 66), ">", 15, 7),      # the Mono highlight pair
    ]

    def test_every_cell_under_each_scheme(self):
        for scheme in ("1", "2", "3"):
            with self.subTest(scheme=harness.PALETTES[scheme]["name"]):
                run = RUNNER.run(self, cnf=settings_with_colour(scheme))
                run.start()
                expected = harness.setup_screen(scheme, color_choice=int(scheme))
                screen = run.wait_picture(expected, what="the start-up screen of scheme " + scheme)
                if runners.WINDOWS:
                    # The console's cells are read every 10 ms: a look may fall between the
                    # last cell written and the cursor placed.
                    screen = run.wait(lambda s: s.cursor == (8, 26), "the cursor on the Running code")
                    self.assertFalse(harness.differences(screen, expected))
                for s, (row, column), ch, ink, paper in self.CHARACTERISTIC:
                    if s == scheme:
                        cell = screen.at(row, column)
                        self.assertEqual((cell.ch, cell.ink, cell.paper), (ch, ink, paper),
                                         "cell (%d,%d)" % (row, column))
                self.assertEqual(screen.text(4, 11, 69),
                                 "║" + " " * 24 + "S E T U P" + " " * 24 + "║")
                self.assertEqual(screen.cursor, (8, 26), "the cursor stands on the Running code")
                self.assertTrue(screen.cursor_visible, "the cursor is shown on the Events field")
                if runners.WINDOWS:
                    # The pane shows what wine draws of the console: the same characters.
                    pane = run.pane_screen()
                    self.assertEqual(pane.lines(), [row_text(expected, r) for r in range(1, 26)])
                    self.assertEqual(pane.cursor, (8, 26))
                else:
                    self.assertEqual(run.pane("#{alternate_on}"), "0", "the normal screen is used")
                self.assertIsNone(run.status(), "the program waits for keys")
                run.close()

    def test_missing_settings_start_in_mono_with_defaults(self):
        run = RUNNER.run(self, cnf=None)
        run.start()
        run.wait_picture(harness.setup_screen("3", codes=("1", "2", "3"), color_choice=3,
                                              sound_choice=1),
                         what="the default settings in the Mono palette")
        self.assertFalse(run.exists("rwc.cnf"), "loading the settings creates no file")

    def test_marks_follow_the_settings_file(self):
        run = RUNNER.run(self, cnf=b'"2"," ","1","2","2"\r\n')
        run.start()
        run.wait_picture(harness.setup_screen("2", codes=("2", " ", "1"), color_choice=2,
                                              sound_choice=2),
                         what="Running 2, Walking blank, Cycling 1, Scheme 2, sound Off")


if not runners.WINDOWS:
    class TerminalStartupScreenTest(unittest.TestCase):
        """What only the POSIX program does: the terminal's line-drawing set, and a wait
        that sleeps in the kernel."""

        def test_line_drawing_set_without_utf8(self):
            # In a locale that is not UTF-8 the box pieces and the shade come from the
            # terminal's line-drawing set, whose lines are single.
            single = dict(zip("╔╗╚╝═║╠╣╖╘", "┌┐└┘─│├┤┐└"))
            expected = harness.setup_screen("1")
            for row in range(1, 26):
                for column in range(1, 81):
                    cell = expected.at(row, column)
                    expected.put(row, column, single.get(cell.ch, cell.ch), cell.ink, cell.paper)
            run = harness.Run(self)
            run.start(env={"LANG": "C", "LC_ALL": "C"})
            run.wait_picture(expected, what="the start-up screen in the line-drawing set")

        def test_waiting_for_a_key_costs_no_processor_time(self):
            run = harness.Run(self)
            run.start()
            run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
            pid = run.program_pid()

            def cpu_ticks():
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                return int(fields[11]) + int(fields[12])  # utime + stime

            before = cpu_ticks()
            time.sleep(0.5)  # a measuring window, not a wait for the program
            used = cpu_ticks() - before
            ticks_per_second = os.sysconf("SC_CLK_TCK")
            self.assertLessEqual(used, ticks_per_second // 50,
                                 "%d clock ticks used in 0.5 s of waiting" % used)
            self.assertEqual(harness.process_state(pid), "S", "asleep while waiting")


if runners.WINDOWS:
    class ConsoleStartupScreenTest(unittest.TestCase):
        """A console smaller than 80x25 from the start: wine does not follow a pane resized
        later, so the POSIX program's resizes are tested in test_resize.py alone."""

        def test_a_small_window_shows_a_notice_and_keys_behind_it_do_nothing(self):
            # The console of a 70x20 pane is 70x20.
            run = wine_harness.WineRun(self)
            run.start(size=(70, 20))
            notice = "NUVA Setup needs a window of 80 x 25; please enlarge it."
            run.wait(lambda s: s.text(1, 1, 56) == notice, "the notice asking for a larger window")
            self.assertIsNone(run.status(), "the program keeps running")
            run.keys("Escape")
            time.sleep(0.5)  # the key reaches the program while the notice stands
            self.assertIsNone(run.status(), "Esc behind the notice does not leave")
            self.assertEqual(run.screen().text(1, 1, 56), notice)
            self.assertIsNone(run.handover(), "the main program is not started")

if __name__ == "__main__":
    RUNNER.main()
