"""The manual page's EXAMPLES on the examples an install holds: the commands the page gives,
run by the shell as a user would type them, copy the examples, make the stand-in main
program executable and start the installed program there on a terminal; Esc hands over
to the stand-in, which shows what it got. And DESCRIPTION's first run outside a folder of
NUVA: only the standard report.

The install is the build's (`cmake --install` of the folder of NUVASETUP into a scratch
root), or, with NUVA_INSTALLED_ROOT, a root where the package was unpacked
(tests/package-check): then its own manual page and examples are the ones run."""
import gzip
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import harness
import manual_page
import ptyrun
from vtmodel import Terminal

PACKAGED_EXAMPLES = "/usr/share/doc/nuvasetup/examples"
ESC = b"\x1b"


def installed_root(testcase):
    """The root the program, its manual page and its examples are installed under."""
    root = os.environ.get("NUVA_INSTALLED_ROOT")
    if root:
        return root
    if shutil.which("cmake") is None:
        harness.cannot_run(testcase, "needs cmake to install the build")
    root = tempfile.mkdtemp(prefix="nuva-install-")
    testcase.addCleanup(shutil.rmtree, root, True)
    build = os.path.dirname(os.path.abspath(harness.binary_path()))
    subprocess.run(["cmake", "--install", build, "--prefix", os.path.join(root, "usr")],
                   check=True, stdout=subprocess.DEVNULL)
    return root


def commands(examples_text_lines):
    """The command blocks of the section (.nf to .fi), each a list of plain lines."""
    blocks, block = [], None
    for line in examples_text_lines:
        if line.startswith(".nf"):
            block = []
        elif line.startswith(".fi"):
            blocks.append(block)
            block = None
        elif block is not None:
            block.append(manual_page.plain(line))
    return blocks


class Installed:
    """The installed program's folder, its manual page's EXAMPLES and a home of its own."""

    def __init__(self, testcase):
        self.testcase = testcase
        self.root = installed_root(testcase)
        page = os.path.join(self.root, "usr", "share", "man", "man1", "nuvasetup.1.gz")
        self.page = tempfile.NamedTemporaryFile(suffix=".1")
        testcase.addCleanup(self.page.close)
        with gzip.open(page) as f:
            self.page.write(f.read())
        self.page.flush()
        self.examples = os.path.join(self.root, PACKAGED_EXAMPLES.lstrip("/"))
        self.home = tempfile.mkdtemp(prefix="nuva-home-")
        testcase.addCleanup(shutil.rmtree, self.home, True)

    def section(self, name):
        return manual_page.section(name, self.page.name)

    def block(self, text):
        """The command block of EXAMPLES that holds `text`, the examples' folder where it
        is installed here."""
        found = [b for b in commands(self.section("EXAMPLES")) if any(text in l for l in b)]
        self.testcase.assertEqual(len(found), 1, "one block with %r" % text)
        return [line.replace(PACKAGED_EXAMPLES, self.examples) for line in found[0]]

    def environment(self):
        environment = {k: v for k, v in os.environ.items() if k not in ptyrun.ANNOUNCEMENTS}
        environment.update(HOME=self.home, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                           PATH=os.path.join(self.root, "usr", "bin") + os.pathsep +
                           os.environ.get("PATH", "/usr/bin:/bin"))
        return environment

    def shell(self, lines):
        subprocess.run(["sh", "-e", "-c", "\n".join(lines)], cwd=self.home, check=True,
                       env=self.environment())

    def on_terminal(self, argv, keys, ready, settle=0):
        """Runs argv on a terminal in the home folder; once ready(the bytes so far) holds and
        `settle` seconds more have passed, types `keys`; returns the bytes until then, all the terminal got as text, and the
        exit code once it has ended."""
        pid, master, slave = ptyrun.start_argv_on_pty(self.home, argv, self.environment())
        ended = []

        def stop():
            if not ended:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            os.close(master)
            os.close(slave)
        self.testcase.addCleanup(stop)
        first, status = ptyrun.read_until(master, pid, ready, harness.WAIT_SECONDS)
        self.testcase.assertTrue(ready(first) and status is None,
                                 "not ready for the keys: %r" % first[-300:])
        time.sleep(settle)
        os.write(master, keys)
        rest, status = ptyrun.read_until(master, pid, lambda out: False, harness.WAIT_SECONDS)
        self.testcase.assertIsNotNone(status, "%s did not end" % argv)
        ended.append(status)
        return first, (first + rest).decode("utf-8", "replace"), os.waitstatus_to_exitcode(status)

    def script_on_terminal(self, lines, keys):
        """The lines as one shell script on a terminal, `keys` typed once the setup screen's
        first picture is complete."""
        terminal = Terminal()
        fed = [0]

        def drawn(out):
            terminal.feed(out[fed[0]:])
            fed[0] = len(out)
            return terminal.screen().text(25) == harness.EVENTS_HINT
        return self.on_terminal(["/bin/sh", "-e", "-c", "\n".join(lines)], keys, drawn)


class ManualExamplesTest(unittest.TestCase):

    def test_the_examples_run_the_installed_program_to_its_hand_over(self):
        installed = Installed(self)
        self.assertEqual(sorted(os.listdir(installed.examples)),
                         ["NUVA.EXE", "README", "rwc.cnf", "rwc.ovl"])
        self.assertFalse(os.stat(os.path.join(installed.examples, "NUVA.EXE")).st_mode &
                         (stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH),
                         "nothing under share/doc is executable")
        self.assertIn("make the stand-in executable, which it is not where it is installed",
                      manual_page.text(installed.section("EXAMPLES")))
        lines = installed.block(PACKAGED_EXAMPLES)
        self.assertEqual(lines[-1], "cd ~/nuva-demo && nuvasetup")
        installed.shell(lines[:-1])
        folder = os.path.join(installed.home, "nuva-demo")
        for name in ("rwc.ovl", "rwc.cnf"):
            with open(os.path.join(installed.examples, name), "rb") as f, \
                    open(os.path.join(folder, name), "rb") as copy:
                self.assertEqual(copy.read(), f.read())
        _, shown, code = installed.script_on_terminal(lines[-1:], ESC)
        self.assertEqual(code, 0, "the stand-in's own exit code")
        self.assertIn("=== NUVA main program (stand-in) ===", shown)
        self.assertIn("started as: %s/NUVA.EXE" % folder, shown)
        self.assertIn("arguments (0):", shown)
        self.assertIn("current directory: %s" % folder, shown)
        self.assertIn("rwc.cnf as found (21 bytes):", shown)

    def test_the_arguments_of_the_example_reach_the_stand_in(self):
        installed = Installed(self)
        installed.shell(installed.block(PACKAGED_EXAMPLES)[:-1])
        lines = installed.block("--log")
        self.assertEqual(lines, ["cd ~/nuva-demo", 'nuvasetup --log "my runs.dat"'])
        _, shown, code = installed.script_on_terminal(lines, ESC)
        self.assertEqual(code, 0)
        self.assertIn("arguments (2): [--log] [my runs.dat]", shown)

    def test_outside_a_folder_of_nuva_only_the_report(self):
        installed = Installed(self)
        description = manual_page.text(installed.section("DESCRIPTION"))
        self.assertIn("the current directory must hold the start-up record rwc.ovl", description)
        report = [manual_page.plain(l) for l in commands(installed.section("DESCRIPTION"))[0]]
        self.assertEqual(report, ["File not found in line 0 of module NUVASETU at address 0000:0000",
                                  "", "Hit any key to return to system"])
        self.assertIn("and ends with exit status 255 after a key", description)
        # The report takes keys only after a pause of its own (the manual page's NOTES).
        out, _, code = installed.on_terminal(
            [os.path.join(installed.root, "usr", "bin", "nuvasetup")], b" ",
            lambda out: report[-1].encode() in out, settle=1.0)
        self.assertEqual(code, 255)
        terminal = Terminal()
        terminal.feed(out)
        shown = [row.rstrip() for row in terminal.screen().lines() if row.strip()]
        self.assertEqual(shown, [report[0], report[2]], "nothing is drawn but the report")


if __name__ == "__main__":
    harness.main()
