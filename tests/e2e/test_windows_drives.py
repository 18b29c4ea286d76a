"""Drive letters of the Windows program under wine: run from drive A, it takes its files
from the root of drive B and shows the "Please wait" box, its " Working" steady (the
console has no blink); with no drive B it stops with "Disk not ready". The drives are
folders of the test, mapped as A: and B: in wine's prefix for the time of the test."""
import os
import unittest

import harness
import wine_harness
from wine_harness import WineRun

REPORT = "Disk not ready in line 0 of module NUVASETU at address 0000:0000"


class WindowsDriveATest(unittest.TestCase):

    def map_drive(self, letter, folder):
        """Maps drive `letter` onto `folder` in the prefix until the test ends."""
        link = os.path.join(wine_harness.wine_prefix(), "dosdevices", letter.lower() + ":")
        if os.path.lexists(link):
            harness.cannot_run(self, "drive %s: is mapped in the prefix already" % letter)
        os.symlink(folder, link)
        self.addCleanup(os.remove, link)

    def drives(self, run, with_b=True):
        a, b = os.path.join(run.base, "drive-a"), os.path.join(run.base, "drive-b")
        os.mkdir(a)
        os.mkdir(b)
        self.map_drive("A", a)
        if with_b:
            self.map_drive("B", b)
        return a, b

    def test_from_drive_a_the_files_are_on_b_and_please_wait_shows(self):
        run = WineRun(self, cnf=None, ovl=None, main_program=False)
        a, b = self.drives(run)
        run.write("rwc.ovl", harness.VALID_OVL, b)
        run.write("rwc.cnf", b'"1","2","3","2","1"\r\n', b)
        decoy = b'"1"," ","2","1","2"\r\n'
        run.write("rwc.cnf", decoy, a)  # the current folder's file is not the one used
        run.install_standin(directory=a)
        run.start(env={"NUVA_SPAWN_DIRECTORY": "A:\\"})
        run.wait_picture(harness.setup_screen("2", color_choice=2), what="the settings of drive B")
        run.keys("Tab", "Right", "Tab", "Tab")
        run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT, "the Save stop")
        run.keys("Enter")
        self.assertEqual(run.wait_status(), "exit 7")

        expected = harness.left_at_save("2", color_choice=3)
        expected.put(14, 20, " " * 41, 7, 0)
        expected.put(15, 20, "          Please wait:", 7, 0)
        expected.put(15, 42, " Working", 7, 0)  # steady: the console cannot blink
        expected.put(15, 50, " " * 11, 7, 0)
        expected.put(16, 20, " " * 41, 7, 0)
        expected.put(25, 80, " ", 0, 4)  # the last cell, written as a blank in the shade's colours
        run.wait_picture(expected, what="the Please wait box over the setup screen")
        self.assertEqual(run.read("rwc.cnf", b), b'"1","2","3","3","1"\r\n', "saved to B:\\rwc.cnf")
        self.assertEqual(run.read("rwc.cnf", a), decoy)
        got = run.handover(a)
        self.assertIsNotNone(got, "the main program of drive A was started")
        self.assertEqual(got["cwd"], "A:\\")
        self.assertEqual(got["cmdline"], '"A:\\NUVA.EXE"')
        self.assertEqual(sorted(os.listdir(b)), ["rwc.cnf", "rwc.ovl"], "no temporary file is left")

    def test_no_drive_b_is_disk_not_ready(self):
        run = WineRun(self, cnf=None, ovl=None, main_program=False)
        a, _ = self.drives(run, with_b=False)
        run.write("rwc.ovl", harness.VALID_OVL, a)
        run.install_standin(directory=a)
        run.start(env={"NUVA_SPAWN_DIRECTORY": "A:\\"})
        screen = run.wait(lambda s: s.text(13, 1, 31) == "Hit any key to return to system",
                          "the error report")
        self.assertEqual(screen.text(11).rstrip(), REPORT)
        run.keys("Enter")
        self.assertEqual(run.wait_status(), "exit 255")
        self.assertIsNone(run.handover(a), "the main program is not started")


if __name__ == "__main__":
    wine_harness.main()
