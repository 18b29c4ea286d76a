"""The hand-over to the main program: the saved settings file, and what the stand-in
NUVA.EXE was handed (arguments, environment, directory), its exit code passing through."""
import os
import unittest

import harness
from harness import SHADE, Run

# A command-line tail that only survives if passed on byte for byte.
TAIL = [b"", b"two words", b"caf\xc3\xa9 \xff\x01raw", b"--help", b"*", b"it's \"quoted\"", b"-"]
MARKER = b"x y\t\xc3\xa9=z"


def program_environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return f.read().split(b"\0")[:-1]


class HandoverTest(unittest.TestCase):

    def test_typical_run_saves_and_hands_over(self):
        # Valid settings, drive C; Tab to Colour, Right twice (Scheme 1 to Mono with a
        # wrap), Tab twice to Save, Enter.
        before = b'"1","2","3","1","1"\r\n'
        self.assertEqual(len(before), 21)
        run = Run(self, cnf=before)
        run.start(args=TAIL, env={"NUVA_E2E_MARKER": MARKER})
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        environment = program_environment(run.program_pid())

        run.keys("Tab", "Right", "Right", "Tab", "Tab")
        run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT and s.at(10, 56).ch == "*",
                 "the Save stop with the asterisk on Mono")
        run.keys("Enter")
        self.assertEqual(run.wait_status(), "exit 7", "the main program's exit code comes through")

        self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","3","1"\r\n')
        got = run.handover()
        self.assertIsNotNone(got, "the main program was started")
        work = os.path.realpath(run.work)
        self.assertEqual(got["argv"][0], os.fsencode(os.path.join(work, "NUVA.EXE")))
        self.assertEqual(got["argv"][1:], TAIL)
        if harness.compiled_standin():
            self.assertEqual(got["env"], environment, "the environment is passed on unchanged")
        else:  # the script stand-in's shell may add variables of its own
            self.assertLessEqual(set(environment), set(got["env"]))
        self.assertIn(b"NUVA_E2E_MARKER=" + MARKER, got["env"])
        self.assertEqual(got["cwd"], os.fsencode(work))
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
        self.assertEqual(run.modes("after"), run.modes("before"), "terminal modes restored")
        self.assertEqual(run.pane_exit_status(), 7)

    def test_leaving_without_saving(self):
        # The file holds more than a save would write, so any rewrite would show.
        before = b'"1","2","3","1","1"\r\nkept as it is\r\n\x1a'
        ways_out = [
            ("Esc at Events", ["Escape"]),
            ("Esc after changing the colour", ["Tab", "Right", "Escape"]),
            ("Cancel after changing the sound", ["Tab", "Tab", "Right", "Tab", "Tab", "Enter"]),
            ("Esc on the Save box", ["Tab", "Right", "Tab", "Tab", "Escape"]),
        ]
        for name, keys in ways_out:
            with self.subTest(name):
                run = Run(self, cnf=before)
                run.start(args=[b"a b", b""])
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                run.keys(*keys)
                self.assertEqual(run.wait_status(), "exit 7")
                self.assertEqual(run.read("rwc.cnf"), before, "the settings file is untouched")
                got = run.handover()
                self.assertIsNotNone(got, "the main program was started")
                self.assertEqual(got["argv"][1:], [b"a b", b""])
                run.close()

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
                run = Run(self)
                target, mode, saved = prepare(run)
                run.start()
                run.wait_text(25, 1, harness.EVENTS_HINT)
                run.keys("Tab", "Right", "Tab", "Tab", "Enter")
                self.assertEqual(run.wait_status(), "exit 7")
                self.assertEqual(run.read(target), saved)
                self.assertEqual(os.stat(run.path(target)).st_mode & 0o7777, mode)
                self.assertEqual(os.path.islink(run.path("rwc.cnf")), target != "rwc.cnf")
                run.close()

    def test_script_main_program_found_in_any_case(self):
        # A #! script named in lower case serves as NUVA.EXE.
        run = Run(self, main_program=None)
        run.install_main_program("sh", name="nuva.exe")
        run.start(args=[b"x", b"  "])
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")
        got = run.handover()
        self.assertIsNotNone(got, "the lower-case nuva.exe was started")
        self.assertEqual(got["argv"], [os.fsencode(os.path.join(os.path.realpath(run.work),
                                                                "nuva.exe")), b"x", b"  "])
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)


if __name__ == "__main__":
    harness.main()
