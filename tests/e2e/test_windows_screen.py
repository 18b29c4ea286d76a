"""The Windows program's start-up screen under wine: every cell's character and colours under
each colour scheme, the same picture as the POSIX program's, and the cursor on the Running code."""
import time
import unittest

import harness
import wine_harness
from wine_harness import WineRun


def settings_with_colour(code):
    return b'"1","2","3","%s","1"\r\n' % code.encode()


def row_text(picture, row):
    return "".join(cell.ch for cell in picture.rows[row - 1])


class WindowsStartupScreenTest(unittest.TestCase):

    def test_every_cell_under_each_scheme(self):
        for scheme in ("1", "2", "3"):
            with self.subTest(scheme=harness.PALETTES[scheme]["name"]):
                run = WineRun(self, cnf=settings_with_colour(scheme))
                run.start()
                expected = harness.setup_screen(scheme, color_choice=int(scheme))
                run.wait_picture(expected, what="the start-up screen of scheme " + scheme)
                screen = run.wait(lambda s: s.cursor == (8, 26), "the cursor on the Running code")
                self.assertFalse(harness.differences(screen, expected))
                # The pane shows what wine draws of the console: the same characters.
                pane = run.pane_screen()
                self.assertEqual(pane.lines(), [row_text(expected, r) for r in range(1, 26)])
                self.assertEqual(pane.cursor, (8, 26))
                self.assertTrue(screen.cursor_visible, "the cursor is shown on the Events field")
                self.assertIsNone(run.status(), "the program waits for keys")
                run.close()

    def test_missing_settings_start_in_mono_with_defaults(self):
        run = WineRun(self, cnf=None)
        run.start()
        run.wait_picture(harness.setup_screen("3", color_choice=3, sound_choice=1),
                         what="the default settings in the Mono palette")
        self.assertFalse(run.exists("rwc.cnf"), "loading the settings creates no file")

    def test_a_small_window_shows_a_notice(self):
        # The console of a 70x20 pane is 70x20 (wine does not follow a pane resized later).
        run = WineRun(self)
        run.start(size=(70, 20))
        run.wait(lambda s: s.text(1, 1, 56) == "NUVA Setup needs a window of 80 x 25; please enlarge it.",
                 "the notice asking for a larger window")
        self.assertIsNone(run.status(), "the program keeps running")
        run.keys("Escape")
        time.sleep(0.5)  # the key reaches the program while the notice stands
        self.assertIsNone(run.status(), "keys behind the notice do nothing: Esc does not leave")


if __name__ == "__main__":
    wine_harness.main()
