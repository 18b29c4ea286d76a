"""The real program on a pseudo-terminal of its own, for tests that must see every byte it
sends or control when the terminal reads: no tmux in between."""
import fcntl
import os
import pty
import shutil
import struct
import tempfile
import termios
import time

import harness


def work_folder(testcase, cnf=harness.VALID_CNF, ovl=harness.VALID_OVL):
    """A temporary current directory with the data files, removed after the test."""
    work = tempfile.mkdtemp(prefix="nuva-pty-")
    testcase.addCleanup(shutil.rmtree, work, True)
    for name, data in (("rwc.ovl", ovl), ("rwc.cnf", cnf)):
        if data is not None:
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
    return work


# What terminals announce of themselves: left out of the program's environment unless a test
# sets them, so that the terminal the tests run in does not choose the colours.
ANNOUNCEMENTS = ("COLORTERM", "XTERM_VERSION", "VTE_VERSION", "KITTY_WINDOW_ID",
                 "ALACRITTY_WINDOW_ID", "MLTERM", "STY")


def start_on_pty(work, env=None):
    """The real program on a new pseudo-terminal of 80x25 that is its controlling terminal,
    as an xterm (TERM=xterm, nothing else announced) unless `env` says otherwise."""
    binary = harness.binary_path()
    environment = {k: v for k, v in os.environ.items() if k not in ANNOUNCEMENTS}
    environment.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    environment.update(env or {})
    return _spawn_on_pty(work, [binary], environment)


def start_argv_on_pty(work, argv, environment):
    """`argv` on a new pseudo-terminal of 80x25 that is its controlling terminal, in `work`,
    with exactly `environment`: for tests that must leave a variable unset, or run the
    program through a shell as a user would."""
    pid, master, slave, _ = _spawn_on_pty(work, argv, environment)
    return pid, master, slave


def _spawn_on_pty(work, argv, environment):
    # The terminal's modes are read before the child can change them.
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    before = termios.tcgetattr(slave)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            os.chdir(work)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.execve(argv[0], argv, environment)
        finally:
            os._exit(127)
    return pid, master, slave, before


def read_for(master, seconds):
    out = b""
    end = time.monotonic() + seconds
    os.set_blocking(master, False)
    while time.monotonic() < end:
        try:
            out += os.read(master, 65536)
        except BlockingIOError:
            time.sleep(0.01)
    return out


def current_system_call(pid):
    """The system call the process sleeps in, where the process table tells (x86-64)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            number = f.read().split()[0]
    except (OSError, IndexError):
        return None
    return {"1": "write", "7": "poll", "0": "read"}.get(number, number)


def wait_exit(pid, timeout):
    """The child's wait status once it has ended, or None while it runs."""
    end = time.monotonic() + timeout
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return status
        if time.monotonic() >= end:
            return None
        time.sleep(0.005)




def read_until(master, pid, done, timeout):
    """Reads what the terminal gets until done(bytes so far) holds or the process has ended
    and nothing more comes; returns the bytes and the wait status, None while it runs."""
    out = b""
    status = None
    end = time.monotonic() + timeout
    os.set_blocking(master, False)
    while time.monotonic() < end and not done(out):
        try:
            out += os.read(master, 65536)
            continue
        except BlockingIOError:
            pass
        except OSError:  # the terminal's other side has gone
            pass
        if status is None:
            finished, wait_status = os.waitpid(pid, os.WNOHANG)
            if finished == pid:
                status = wait_status
                end = min(end, time.monotonic() + 0.2)  # what it wrote last, then stop
        time.sleep(0.005)
    return out, status
