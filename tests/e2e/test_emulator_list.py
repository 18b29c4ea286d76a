"""The emulator matrix has one list of its members (tests/e2e/emulators.txt): the README's
table of terminals names them in its order with their packages, every X terminal of it has
a way to be started, every member's script is there, and the test command's installer reads
their packages from the list."""
import os
import re
import unittest

import emulators
import harness

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def readme_table():
    """The rows of the README's table of terminals: (the emulator's cell, the packages named
    in the Debian package cell)."""
    with open(os.path.join(ROOT, "README.md")) as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| emulator | Debian package |"))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        rows.append((cells[0], re.findall(r"`([^`]+)`", cells[1])))
    return rows


class EmulatorListTest(unittest.TestCase):

    def test_the_readme_table_lists_the_members_in_order(self):
        members = emulators.matrix()
        rows = readme_table()
        self.assertEqual(len(rows), len(members), "one row of the README's table for each member: %s" % (
            [m["name"] for m in members]))
        for (cell, named), member in zip(rows, members):
            packages = [package for package, _ in member["packages"]]
            self.assertIn(packages[0], named, "the row %r names %s's package" % (cell, member["name"]))
            self.assertEqual([p for p in named if p not in packages], [],
                             "the row %r names only %s's packages %s" % (cell, member["name"], packages))

    def test_each_member_can_be_run(self):
        for member in emulators.matrix():
            script = os.path.join(os.path.dirname(emulators.LIST), member["script"])
            self.assertTrue(os.path.exists(script), "%s is run by %s" % (member["name"], script))
            self.assertIn(member["colours"], ("16", "256", "24bit"), member["name"])
            if member["script"] == "emulator_matrix.py":
                self.assertIn(member["name"], emulators.STARTERS, "how to start %s" % member["name"])
        names = [member["name"] for member in emulators.matrix()]
        self.assertEqual(sorted(set(names)), sorted(names), "each member once")
        self.assertEqual(sorted(set(emulators.STARTERS) - set(names)), [], "a starter for no member")

    def test_the_installer_takes_the_packages_from_the_list(self):
        with open(os.path.join(ROOT, "tools", "install-missing")) as f:
            text = f.read()
        # What the test command installs (the pictures' own profile names xterm, for them).
        installer = re.search(r'\nif \[ "\$profile" = tests \]; then\n(.*?)\nfi\n', text, re.S).group(1)
        self.assertIn("tests/e2e/emulators.txt", installer)
        # A member's package is named on its own only for another test, whose reason the
        # line gives in a comment.
        for member in emulators.matrix():
            for package, _ in member["packages"]:
                for line in re.findall(r"^ *need %s .*$" % re.escape(package), installer, re.M):
                    self.assertIn("#", line, "install-missing names %s itself: %r" % (package, line))


if __name__ == "__main__":
    harness.main(lambda: None)
