"""Runs nuvasetup inside a tmux pane the way a job-control shell would, and records
what the tests cannot read from the screen.

Usage: launcher.py ORDERS.json

The orders name the binary, its arguments (hex-encoded bytes), the current
directory, environment additions, an optional file for standard output, standard
files to start it with closed, a file-size limit, signals to start it with ignored,
and the control directory. The launcher writes there:
  modes.before / modes.after  the terminal's termios settings (repr), or "gone"
  pid                         the program's process id
  status                      "exit N" or "signal N"
and then waits for the file "release" before it ends with the program's exit
status, so that the pane keeps the program's last picture until the test has read it.
Should the test process die first, the launcher ends the program and the tmux server
itself, so that an aborted run leaves nothing behind.
"""
import json
import os
import resource
import signal
import subprocess
import sys
import termios
import threading
import time

RELEASE_WAIT_SECONDS = 60


def write_atomic(control, name, data):
    tmp = os.path.join(control, name + ".tmp")
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, os.path.join(control, name))


def terminal_modes():
    try:
        return repr(termios.tcgetattr(0)).encode()
    except termios.error:
        return b"gone"


def watch_owner(owner, child, socket, ended):
    """Ends everything once the test process that started this run is gone."""
    while True:
        time.sleep(0.5)
        try:
            os.kill(owner, 0)
            continue
        except ProcessLookupError:
            pass
        if not ended.is_set():  # not yet reaped, so the id is still the program's
            try:
                os.kill(child, signal.SIGKILL)
            except OSError:
                pass
        subprocess.run(["tmux", "-L", socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os._exit(1)


def main():
    with open(sys.argv[1]) as f:
        orders = json.load(f)
    control = orders["control"]
    binary = orders["binary"]
    args = [bytes.fromhex(a) for a in orders["args_hex"]]
    env = {os.fsencode(k): os.fsencode(v) for k, v in os.environ.items()}
    for name in orders.get("env_remove", []):
        env.pop(os.fsencode(name), None)
    for name, value_hex in orders.get("env_hex", {}).items():
        env[os.fsencode(name)] = bytes.fromhex(value_hex)

    # Like a shell, outlive the hang-up long enough to record how the program ended.
    signal.signal(signal.SIGHUP, lambda *_: None)
    write_atomic(control, "modes.before", terminal_modes())

    pid = os.fork()
    if pid == 0:
        # The program runs as its own foreground job, as under a job-control shell, so
        # that a stop signal is not discarded as it would be in an orphaned group.
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        try:
            os.tcsetpgrp(0, os.getpgrp())
        except OSError:
            pass
        # Python ignores SIGPIPE and SIGXFSZ for itself; the program starts as from a shell.
        for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ, signal.SIGHUP, signal.SIGINT):
            signal.signal(sig, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if orders.get("file_size_limit") is not None:
            limit = orders["file_size_limit"]
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        for name in orders.get("ignore", []):
            signal.signal(getattr(signal, name), signal.SIG_IGN)
        os.chdir(orders["cwd"])
        if orders.get("stdout"):
            fd = os.open(orders["stdout"], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 1)
            os.close(fd)
        for fd in orders.get("close", []):
            os.close(fd)
        try:
            os.execve(binary, [os.fsencode(binary)] + args, env)
        finally:
            os._exit(127)

    write_atomic(control, "pid", str(pid).encode())
    ended = threading.Event()
    threading.Thread(target=watch_owner, args=(orders["owner"], pid, orders["socket"], ended),
                     daemon=True).start()
    _, status = os.waitpid(pid, 0)
    ended.set()
    if os.WIFSIGNALED(status):
        code = 128 + os.WTERMSIG(status)
        outcome = "signal %d" % os.WTERMSIG(status)
    else:
        code = os.WEXITSTATUS(status)
        outcome = "exit %d" % code

    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    try:
        os.tcsetpgrp(0, os.getpgrp())
    except OSError:
        pass
    write_atomic(control, "modes.after", terminal_modes())
    write_atomic(control, "status", outcome.encode())

    deadline = time.monotonic() + RELEASE_WAIT_SECONDS
    release = os.path.join(control, "release")
    while not os.path.exists(release) and time.monotonic() < deadline:
        time.sleep(0.02)
    sys.exit(code)


if __name__ == "__main__":
    main()
