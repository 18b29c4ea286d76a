"""Runs the program as another user: the launcher, root's, has `setpriv` change the user
right before the program starts, so its records stay where they were."""
import json
import os
import shutil

NOBODY = ("--reuid=65534", "--regid=65534", "--clear-groups")


def why_not():
    if os.geteuid() != 0:
        return "needs root to start the program as another user"
    if shutil.which("setpriv") is None:
        return "needs setpriv (util-linux)"
    return None


def through_setpriv(run, *options, then=None):
    """A `command` for Run.start: the program starts through `setpriv OPTIONS`, as nobody
    unless told otherwise; `then`, another such command, wraps the launcher after."""
    options = options or NOBODY

    def command(launch):
        path = os.path.join(run.control, "orders.json")
        with open(path) as f:
            orders = json.load(f)
        words = list(options) + ["--", orders["binary"]]
        orders["args_hex"] = [w.encode().hex() for w in words] + orders["args_hex"]
        orders["binary"] = shutil.which("setpriv")
        with open(path, "w") as f:
            json.dump(orders, f)
        return then(launch) if then else launch
    return command


def open_to_others(run):
    """The run's folders reachable by another user, its working folder theirs to write."""
    os.chmod(run.base, 0o755)
    os.chmod(run.work, 0o777)


SCRIPT_MAIN_PROGRAM = b"#!/bin/sh\nexit 7\n"


def install_plain_main_program(run):
    """A main program any user can run that writes nothing: exit code 7."""
    path = run.path("NUVA.EXE")
    with open(path, "wb") as f:
        f.write(SCRIPT_MAIN_PROGRAM)
    os.chmod(path, 0o755)
