"""Stop and continue from outside: SIGTSTP stops the program with the terminal put back
as it was found; SIGCONT brings back raw mode and repaints the whole screen. And the same
from the keyboard, as a user does it in a job-control shell: Ctrl+Z, fg, Ctrl+C."""
import os
import shlex
import shutil
import signal
import termios
import unittest

import harness
from harness import Run


def terminal_modes(tty):
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        return repr(termios.tcgetattr(fd)).encode()
    finally:
        os.close(fd)


class SuspendTest(unittest.TestCase):

    def test_stop_scribble_continue(self):
        run = Run(self)
        run.start()
        start = harness.setup_screen("1")
        run.wait_picture(start, what="the start-up screen")
        pid = run.program_pid()
        tty = run.pane("#{pane_tty}")
        self.assertNotEqual(terminal_modes(tty), run.modes("before"), "raw mode while running")

        os.kill(pid, signal.SIGTSTP)
        harness.wait_until(lambda: harness.process_state(pid) == "T", "the program stopped", self)
        self.assertEqual(terminal_modes(tty), run.modes("before"), "modes put back while stopped")
        self.assertEqual(run.pane("#{cursor_flag}"), "1", "cursor shown while stopped")
        self.assertEqual(run.pane("#{wrap_flag}"), "1", "auto-wrap on while stopped")

        # Something else writes over the screen meanwhile.
        fd = os.open(tty, os.O_WRONLY | os.O_NOCTTY)
        try:
            os.write(fd, b"\x1b[0m\x1b[2J\x1b[H" + b"garbage garbage\r\n" * 30 + b"\x1b[41m junk")
        finally:
            os.close(fd)
        run.wait(lambda s: "garbage" in s.text(1) and s.text(4, 36, 44) != "S E T U P",
                 "the scribbled screen")

        os.kill(pid, signal.SIGCONT)
        run.wait_picture(start, what="the whole screen repainted after SIGCONT")
        self.assertNotEqual(terminal_modes(tty), run.modes("before"), "raw mode again")
        run.keys("Tab")  # still working
        run.wait_text(25, 1, harness.FIELD_HINT)
        run.keys("Escape")
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.modes("after"), run.modes("before"))


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(n) for n in f.read().split()]
    except OSError:
        return []


class ShellJobTest(unittest.TestCase):

    def test_ctrl_z_fg_and_ctrl_c_in_an_interactive_shell(self):
        bash = shutil.which("bash")
        if bash is None:
            harness.cannot_run(self, "bash is not installed")
        run = Run(self)
        run.tmux("new-session", "-d", "-s", "nuva", "-x", "80", "-y", "25",
                 "exec env PS1='$ ' %s --norc --noprofile -i" % shlex.quote(bash))
        run.started = True
        run.socket_path = run.pane("#{socket_path}")
        shell = int(run.pane("#{pane_pid}"))
        ctl = shlex.quote(run.control)

        def type_line(line):
            run.tmux("send-keys", "-t", "nuva", "-l", line)
            run.tmux("send-keys", "-t", "nuva", "Enter")

        run.wait(lambda s: s.text(1).startswith("$"), "the shell's prompt")
        type_line("cd %s && stty -g > %s/modes.before" % (shlex.quote(run.work), ctl))
        harness.wait_until(lambda: run.read("modes.before", run.control).endswith(b"\n")
                           if run.exists("modes.before", run.control) else False,
                           "the modes before", self)
        type_line("LANG=C.UTF-8 LC_ALL=C.UTF-8 " + shlex.quote(harness.binary_path()))
        start = harness.setup_screen("1")
        run.wait_picture(start, what="the start-up screen")
        pid = children(shell)[0]

        run.keys("C-z")
        harness.wait_until(lambda: harness.process_state(pid) == "T", "the program stopped as a job", self)
        run.wait(lambda s: any("Stopped" in line for line in s.lines()), "the shell telling of the stopped job")
        run.wait(lambda s: s.text(s.cursor[0]).startswith("$"), "the shell's prompt again")

        type_line("fg")
        run.wait_picture(start, what="the same dialog back after fg")
        run.keys("Tab", "Right")  # a choice made and not saved
        run.wait(lambda s: s.text(25) == harness.FIELD_HINT and s.at(10, 41).ch == "*", "Scheme 2 chosen")

        run.keys("C-c")
        harness.wait_until(lambda: harness.process_state(pid) in (None, "Z"), "the program ended", self)
        type_line("echo $? > %s/status.shell; stty -g > %s/modes.after" % (ctl, ctl))
        harness.wait_until(lambda: run.read("modes.after", run.control).endswith(b"\n")
                           if run.exists("modes.after", run.control) else False,
                           "the shell's report", self)
        self.assertEqual(run.read("status.shell", run.control), b"130\n", "ended by SIGINT")
        self.assertEqual(run.read("modes.after", run.control), run.read("modes.before", run.control))
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF, "nothing saved")
        self.assertIsNone(run.handover(), "the main program is not started")


if __name__ == "__main__":
    harness.main()
