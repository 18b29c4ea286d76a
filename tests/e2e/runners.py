"""The two runners of the end-to-end tests that both programs pass: the POSIX program in a
tmux pane (harness.Run), or the Windows build under wine in one (wine_harness.WineRun).
NUVASETUP_EXE naming the Windows build chooses the second, as the Windows build's ctest sets
it; otherwise the POSIX program that NUVASETUP names runs.

A test says once what a user does and sees; where the two programs differ, it keeps the
difference in a table with one column per runner, and each runner meets it its own way:

  what                   POSIX                                 Windows
  arguments given        a list of byte strings                one command line of UTF-16 text
  the main program gets  argv: its full path, then the         its command line: its full path
                         arguments item by item                in quotes, then the tail as it
                                                               arrived
  paths                  /.../work                             Z:\\...\\work (wine's drive Z is /)
  the screen read back   the pane, through tmux's emulator     the console's cells, through
                                                               ReadConsoleOutputW
  what is put back       the terminal's modes                  the console's modes and cursor
"""
import os

import harness
import wine_harness

WINDOWS = bool(os.environ.get(wine_harness.EXE_VARIABLE))


class Posix:
    name = "POSIX"

    @staticmethod
    def run(testcase, cnf=harness.VALID_CNF, main_program=True):
        return harness.Run(testcase, cnf=cnf, main_program="c" if main_program else None)

    @staticmethod
    def main():
        harness.main()

    @staticmethod
    def directory(run):
        return os.fsencode(os.path.realpath(run.work))

    @staticmethod
    def program_path(run, name="NUVA.EXE"):
        return os.fsencode(os.path.join(os.path.realpath(run.work), name))

    @staticmethod
    def command(run, tail, name="NUVA.EXE"):
        """What the main program must be handed for `tail`: its argument list."""
        return [Posix.program_path(run, name)] + list(tail)

    @staticmethod
    def handed_command(got):
        return got["argv"]

    @staticmethod
    def handed_marker(got):
        """The value of NUVA_E2E_MARKER in the environment the main program got, as text."""
        values = [v for k, _, v in (e.partition(b"=") for e in got["env"]) if k == b"NUVA_E2E_MARKER"]
        return values[0].decode("utf-8", "surrogateescape") if len(values) == 1 else values

    @staticmethod
    def state_before_and_after(run):
        """The terminal's modes as the program found them and as it left them."""
        return run.modes("before"), run.modes("after")


class Windows:
    name = "Windows"

    @staticmethod
    def run(testcase, cnf=harness.VALID_CNF, main_program=True):
        return wine_harness.WineRun(testcase, cnf=cnf, main_program=main_program)

    @staticmethod
    def main():
        wine_harness.main()

    @staticmethod
    def directory(run):
        return wine_harness.windows_path(run.work)

    @staticmethod
    def program_path(run, name="NUVA.EXE"):
        return "%s\\%s" % (wine_harness.windows_path(run.work), name)

    @staticmethod
    def command(run, tail, name="NUVA.EXE"):
        """What the main program must be handed for `tail`: its command line."""
        return '"%s"%s' % (Windows.program_path(run, name), tail)

    @staticmethod
    def handed_command(got):
        return got["cmdline"]

    @staticmethod
    def handed_marker(got):
        return got["marker"]

    @staticmethod
    def state_before_and_after(run):
        """The console's modes and cursor as spawn.exe saw them before and after the program."""
        spawned = run.spawned()
        return spawned["before"], spawned["after"]


RUNNER = Windows if WINDOWS else Posix
