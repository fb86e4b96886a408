"""A private Xvfb display for the window tests and the start-up bench."""

import os
import subprocess
import time

import processes


def lock_owner(number):
    """The process named in display `number`'s lock file, or None."""
    try:
        with open(f"/tmp/.X{number}-lock") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def start_xvfb(first, extra=(), stderr=subprocess.DEVNULL):
    """Starts Xvfb on the first free display number from `first` (1920x1080, no TCP, no reset) and
    waits for its socket. Returns the process and the display name (":N"). The server ends
    with this process however that ends (processes.py).

    Other tests on the machine pick numbers the same way, so two may try one number at
    once; the server's lock file decides: the display is ours once the lock names our
    server, and a server that lost ends, and the next number is tried. A test never goes
    on against a display another test owns."""
    number = first
    while number < first + 100:
        while os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            number += 1
        # -noreset: the server does not start over each time its last client leaves (the
        # tests close their connections between programs), so a connection made just then
        # meets a server that is up.
        proc = processes.start(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", "-noreset", *extra,
                                "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=stderr)
        deadline = time.monotonic() + 60
        while proc.poll() is None and time.monotonic() < deadline:
            if lock_owner(number) == proc.pid and os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return proc, f":{number}"
            time.sleep(0.02)
        processes.stop(proc)
        if time.monotonic() >= deadline:
            raise RuntimeError(f"Xvfb did not start on :{number} within 60 s")
        number += 1
    raise RuntimeError(f"no X display could be started from :{first}")


def stop_xvfb(proc):
    processes.stop(proc)
