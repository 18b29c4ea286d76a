"""The include checker: it passes the product as it is, and fails when an include planted in
a copy of it points up a floor, reaches into one system's platform or closes a loop."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECKER = os.path.join(TOP, "tools", "check_includes.py")
PRODUCT = ("lifecycle", "editing", "help", "datafiles", "display", "platform", "core")


def check(top):
    result = subprocess.run([sys.executable, CHECKER, top], capture_output=True, text=True)
    return result.returncode, result.stdout


class CheckIncludesTest(unittest.TestCase):

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="nuva-includes-")
        self.addCleanup(shutil.rmtree, self.top)
        shutil.copy(os.path.join(TOP, "README.md"), self.top)
        for folder in PRODUCT:
            shutil.copytree(os.path.join(TOP, folder), os.path.join(self.top, folder))

    def plant(self, path, include):
        with open(os.path.join(self.top, path), "a", encoding="utf-8") as f:
            f.write('\n#include "%s"\n' % include)

    def test_the_product_passes(self):
        code, out = check(self.top)
        self.assertEqual(code, 0, out)
        self.assertIn("down 7 floors (lifecycle/ editing/ help/ datafiles/ display/ platform/ core/)", out)

    def test_a_planted_include_fails(self):
        cases = [
            ("display/console.cpp", "editing/focus_cycle.h", "a floor up (editing/ is above display/)"),
            ("datafiles/settings.cpp", "help/help_viewer.h", "a floor up (help/ is above datafiles/)"),
            ("core/state.cpp", "platform/backend.h", "a floor up (platform/ is above core/)"),
            ("editing/events.cpp", "platform/posix/terminal.h", "reaches into one system's platform"),
            ("display/palette.cpp", "display/screens.h", "loop: display/palette -> display/screens"),
            ("editing/events.cpp", "tests/support/memory_backend.h", "on no floor of the Layout"),
        ]
        for path, include, message in cases:
            with self.subTest(path=path, include=include):
                original = open(os.path.join(self.top, path), encoding="utf-8").read()
                self.plant(path, include)
                code, out = check(self.top)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)
                with open(os.path.join(self.top, path), "w", encoding="utf-8") as f:
                    f.write(original)

    def test_the_floors_come_from_the_readme(self):
        # Swapping two floors in the Layout turns their includes into breaches.
        readme = os.path.join(self.top, "README.md")
        text = open(readme, encoding="utf-8").read()
        help_line = next(line for line in text.splitlines() if line.startswith("    help/"))
        datafiles_line = next(line for line in text.splitlines() if line.startswith("    datafiles/"))
        text = text.replace(help_line, "@@").replace(datafiles_line, help_line).replace("@@", datafiles_line)
        with open(readme, "w", encoding="utf-8") as f:
            f.write(text)
        self.plant("help/help_viewer.cpp", "datafiles/settings.h")
        code, out = check(self.top)
        self.assertEqual(code, 1, out)
        self.assertIn("help/help_viewer: includes datafiles/settings, a floor up", out)


if __name__ == "__main__":
    unittest.main()
