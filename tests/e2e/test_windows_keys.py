"""Keys of the focus cycle in the Windows program under wine: the console's key events, as
wine makes them from what the pane sends, turned into the PC's key texts."""
import unittest

import harness
import wine_harness
from wine_harness import WineRun

from harness import cancel_box, colour_field, help_open, on_event, running_code, sound_field


CASES = [
    # name, tmux key names (or bytes) sent, what the screen then shows
    ("Right", ["Right"], on_event(40)),
    ("Left wraps to Cycling", ["Left"], on_event(54)),
    ("Right with Ctrl held", ["C-Right"], on_event(40)),
    ("Up", ["Up"], running_code(" ")),
    ("Down", ["Down"], running_code("2")),
    ("capital M acts as Right", ["M"], on_event(40)),
    ("capital P acts as Down", ["P"], running_code("2")),
    ("Tab", ["Tab"], colour_field),
    ("Tab twice", ["Tab", "Tab"], sound_field),
    ("Shift+Tab", ["BTab"], cancel_box),
    ("Ctrl+O is Shift+Tab", ["C-o"], cancel_box),
    ("F1", ["F1"], help_open),
    ("a semicolon opens the help", [b";"], help_open),  # as bytes: tmux reads ";" itself
    ("Esc closes the help", ["F1", "Escape"], lambda s: s.text(25) == harness.EVENTS_HINT and
     s.text(4, 11, 69) == "║" + " " * 24 + "S E T U P" + " " * 24 + "║"),
    # Each of these must be dropped without a sign; the Tab after it shows it was.
    ("Enter in the Events field", ["Enter", "Tab"], colour_field),
    ("Alt with a letter", ["M-x", "Tab"], colour_field),
    ("lower-case m and k", ["m", "k", "Tab"], colour_field),
    ("F12", ["F12", "Tab"], colour_field),
]


class WindowsKeysTest(unittest.TestCase):

    def test_keys(self):
        for name, keys, shows in CASES:
            with self.subTest(name, keys=keys):
                run = WineRun(self)
                run.start()
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                for key in keys:
                    if isinstance(key, bytes):
                        run.hex(key)
                    else:
                        run.keys(key)
                run.wait(shows, name)
                self.assertIsNone(run.status(), "the program is still running")
                run.close()

    def test_round_the_focus_cycle_and_back(self):
        run = WineRun(self)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Tab", "Tab", "Tab")
        run.wait_picture(harness.at_save_box("1"), what="the Save box active")
        run.keys("Tab")
        run.wait(cancel_box, "the Cancel box active")
        run.keys("Tab")
        run.wait_picture(harness.setup_screen("1"), what="the Events field again, as at the start")
        run.keys("BTab", "BTab")
        run.wait_picture(harness.at_save_box("1"), what="the Save box, backwards")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7", "Esc on the Save box leaves for the main program")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF, "leaving by Esc saves nothing")


if __name__ == "__main__":
    wine_harness.main()
