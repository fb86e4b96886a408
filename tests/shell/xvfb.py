"""A private Xvfb display for the window tests and the start-up bench."""

import os
import subprocess
import time

import processes


def start_xvfb(first, extra=(), stderr=subprocess.DEVNULL):
    """Starts Xvfb on the first free display number from `first` (1920x1080, no TCP) and
    waits for its socket. Returns the process and the display name (":N"). The server ends
    with this process however that ends (processes.py)."""
    number = first
    while os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
        number += 1
    proc = processes.start(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", *extra, "-nolisten", "tcp"],
                           stdout=subprocess.DEVNULL, stderr=stderr)
    deadline = time.monotonic() + 10
    while not os.path.exists(f"/tmp/.X11-unix/X{number}") and time.monotonic() < deadline:
        time.sleep(0.02)
    return proc, f":{number}"


def stop_xvfb(proc):
    processes.stop(proc)
