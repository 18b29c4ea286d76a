"""The README's set-up commands as a newcomer meets them: demo/run without a terminal says so
in one line, and tools/install-missing shows one line per step, apt's own output kept in a
log that is shown when a step fails. apt-get here is a stand-in on PATH that prints as much
as the real one does, so nothing is installed and the machine is left as it was."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

TOP = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
# What the stand-in apt-get prints per call: the size of a real run's progress.
APT_STANDIN = """#!/bin/sh
echo "$*" >> "%(calls)s"
i=0
while [ $i -lt 2000 ]; do echo "Get:$i progress of $1"; i=$((i + 1)); done
if [ "$1" = install ] && [ -e "%(fail)s" ]; then
  echo "E: Unable to locate package $5"
  exit 100
fi
"""


class SetUpCommandsTest(unittest.TestCase):

    def test_demo_run_without_a_terminal_says_so_in_one_line(self):
        result = subprocess.run(["sh", os.path.join(TOP, "demo", "run")], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, timeout=60)  # no controlling terminal
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["demo/run: no terminal here; run it in a terminal window of 80x25 or larger"])

    def install_missing(self, fail=False):
        """tools/install-missing demo, from a copy of the tree's tools folder, on a PATH where
        the demo's tools are missing, as root to the script, with the stand-in apt-get."""
        base = tempfile.mkdtemp(prefix="nuva-install-missing-")
        self.addCleanup(shutil.rmtree, base, True)
        os.mkdir(os.path.join(base, "tools"))
        shutil.copy(os.path.join(TOP, "tools", "install-missing"), os.path.join(base, "tools"))
        bin_folder = os.path.join(base, "bin")
        os.mkdir(bin_folder)
        for tool in ("dirname", "mkdir", "wc", "tail", "cat"):
            os.symlink(shutil.which(tool), os.path.join(bin_folder, tool))
        calls, failing = os.path.join(base, "apt-calls"), os.path.join(base, "fail")
        for name, text in (("apt-get", APT_STANDIN % {"calls": calls, "fail": failing}),
                           ("id", "#!/bin/sh\necho 0\n")):
            with open(os.path.join(bin_folder, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(bin_folder, name), 0o755)
        if fail:
            open(failing, "w").close()
        result = subprocess.run(["/bin/sh", os.path.join(base, "tools", "install-missing"), "demo"],
                                env={"PATH": bin_folder}, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        with open(calls) as f:
            apt_calls = f.read().splitlines()
        return result, apt_calls, os.path.join(base, "build-logs", "install-missing.log")

    def test_install_missing_shows_one_line_per_step(self):
        result, apt_calls, log = self.install_missing()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(apt_calls, ["update -q", "install -y -q --no-install-recommends cmake g++ make"])
        self.assertEqual(result.stdout.decode().splitlines(), [
            "tools/install-missing: updating the package lists (apt's output: %s)" % log,
            "tools/install-missing: installing 3 packages: cmake g++ make"])
        self.assertEqual(result.stderr, b"")
        with open(log) as f:
            self.assertEqual(len(f.read().splitlines()), 4000, "apt's whole output is kept")

    def test_install_missing_shows_the_log_when_a_step_fails(self):
        result, apt_calls, log = self.install_missing(fail=True)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stdout.decode().splitlines()), 2)
        errors = result.stderr.decode().splitlines()
        self.assertIn("failed: apt-get install", errors[0])
        self.assertIn(log, errors[0])
        self.assertEqual(errors[-1], "E: Unable to locate package cmake")
        self.assertLess(len(errors), 50, "the end of the log, not all of it")


if __name__ == "__main__":
    harness.main()
