"""The mouse in the Windows program under wine: console mouse records, as a mouse makes them,
reach what the keys reach; a click on Save saves and hands over; the console's modes are put
back at the end, mouse input and quick-edit among them."""
import unittest

import harness
import wine_harness
from wine_harness import WineRun


class WindowsMouseTest(unittest.TestCase):

    def test_a_choice_and_save_by_click(self):
        run = WineRun(self)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.click(10, 60)  # Mono
        run.wait(lambda s: s.at(10, 56).ch == "*" and s.text(25) == harness.FIELD_HINT, "Mono chosen")
        run.mouse([(12, 38, 1, 0), (12, 38, 1, 1), (12, 38, 0, 0)])  # a motion between: still a click
        run.wait(lambda s: s.at(12, 35).ch == "*", "Off chosen")
        run.mouse([(10, 30, 0, 4 | (120 << 16))])  # the wheel outside the help: nothing
        run.click(19, 30)  # Save
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","3","2"\r\n')
        got = run.handover()
        self.assertIsNotNone(got, "the main program was started")
        self.assertEqual(got["console"]["input"], run.spawned()["before"]["input"],
                         "the main program finds the console's modes as they were")
        spawned = run.spawned()
        self.assertEqual(spawned["after"]["input"], spawned["before"]["input"])
        run.close()


if __name__ == "__main__":
    wine_harness.main()
