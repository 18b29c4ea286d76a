"""The program inside GNU screen, itself in a tmux pane: Esc works there as everywhere. (While a
program has mouse reporting on, screen holds a lone Esc back until the next key comes, so the
program leaves the mouse off inside screen.)"""
import os
import shlex
import shutil
import unittest

import harness
from harness import Run

SCREENRC = "startup_message off\nvbell off\n"


def why_not():
    if shutil.which("screen") is None:
        return "GNU screen is not installed"
    return harness.why_not_runnable()


def inside_screen(run):
    """The launcher command run in a GNU screen session of the test's own, whose sockets are
    in the test's folder."""
    sockets = os.path.join(run.base, "screens")
    os.mkdir(sockets, 0o700)
    rc = os.path.join(run.base, "screenrc")
    with open(rc, "w") as f:
        f.write(SCREENRC)

    def command(launch):
        return "env -u STY SCREENDIR=%s screen -c %s -S nuva-e2e sh -c %s" % (
            shlex.quote(sockets), shlex.quote(rc), shlex.quote(launch))
    return command


class GnuScreenTest(unittest.TestCase):

    def test_esc_closes_the_help_and_leaves(self):
        run = Run(self, main_program=None)
        run.start(command=inside_screen(run))
        run.wait(lambda s: s.text(25, 3, 5) == "Esc" and "Running" in s.text(8), "the dialog inside screen")
        run.keys("F1")
        run.wait(harness.help_open, "the help")
        run.keys("Escape")
        run.wait(lambda s: not harness.help_open(s) and "Running" in s.text(8),
                 "the help closed by one Esc")
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 0", "a second Esc leaves")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)


if __name__ == "__main__":
    harness.main(why_not)
