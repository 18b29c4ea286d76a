"""tests/wine-run, the cross build's emulator, with a stand-in wine: a run that wine failed to
start (it ended in failure before GoogleTest's banner) is started again, at most twice, and
logged beside the prefix; a run that reached the program, passing or failing, is never run
again; and the program's output and exit code come through."""
import os
import shutil
import subprocess
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_RUN = os.path.join(TOP, "tests", "wine-run")

# Fails without a word the first FAILS times, then behaves as MODE says; counts its calls.
STAND_IN = """#!/bin/sh
count="$STAND_IN_DIR/count"
n=$(($(cat "$count" 2>/dev/null || echo 0) + 1))
echo $n >"$count"
[ $n -le "$FAILS" ] && exit 5
echo "Running main() from gtest_main.cc"
echo "prefix=$WINEPREFIX debug=$WINEDEBUG args=$*"
[ "$MODE" = pass ] && exit 0
echo "[  FAILED  ] A.B"
exit 1
"""


class WineRunTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nuva-wine-run-")
        self.addCleanup(shutil.rmtree, self.dir)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "wine"), "w", encoding="ascii") as f:
            f.write(STAND_IN)
        os.chmod(os.path.join(bin_dir, "wine"), 0o755)
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], STAND_IN_DIR=self.dir)
        self.prefix = os.path.join(self.dir, "wineprefix")
        self.log = os.path.join(self.dir, "wine-restarts.log")

    def run_it(self, fails, mode):
        for name in ("count", "wine-restarts.log"):
            if os.path.exists(os.path.join(self.dir, name)):
                os.remove(os.path.join(self.dir, name))
        env = dict(self.env, FAILS=str(fails), MODE=mode)
        result = subprocess.run([WINE_RUN, self.prefix, "t.exe", "--gtest_filter=A.B"], env=env,
                                capture_output=True, text=True, timeout=60)
        with open(os.path.join(self.dir, "count"), encoding="ascii") as f:
            calls = int(f.read())
        restarts = []
        if os.path.exists(self.log):
            with open(self.log, encoding="utf-8") as f:
                restarts = f.read().splitlines()
        return result, calls, restarts

    def test_runs_are_started_again_only_when_wine_never_reached_the_program(self):
        # (wine's silent failures first, what the program then does, exit code, calls)
        cases = [
            (0, "pass", 0, 1),
            (0, "fail", 1, 1),  # a failing test is not run again
            (1, "pass", 0, 2),
            (2, "fail", 1, 3),
            (3, "pass", 5, 3),  # three failed starts: wine's own code
        ]
        for fails, mode, code, calls in cases:
            with self.subTest(fails=fails, mode=mode):
                result, got_calls, restarts = self.run_it(fails, mode)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(got_calls, calls)
                self.assertEqual(len(restarts), min(fails, 2))
                for line in restarts:
                    self.assertIn("wine ended with 5 before the program started: t.exe --gtest_filter=A.B", line)
                self.assertEqual(result.stderr.count("tests/wine-run: "), len(restarts))
                if fails < 3:
                    self.assertIn("prefix=%s debug=-all args=t.exe --gtest_filter=A.B\n" % self.prefix,
                                  result.stdout)
                    self.assertEqual(result.stdout.count("Running main() from"), 1)


if __name__ == "__main__":
    unittest.main()
