"""A private Xvfb display for the window tests and the start-up bench."""

import os
import select
import subprocess
import time

import processes


def start_xvfb(first, extra=(), stderr=subprocess.DEVNULL):
    """Starts Xvfb on the first free display number from `first` (1920x1080, no TCP) and
    waits until it is ready. Returns the process and the display name (":N"). The server
    ends with this process however that ends (processes.py).

    Other tests on the machine pick numbers the same way, so two may try one number at
    once: the server that loses ends without naming its display (-displayfd), and the
    next number is tried, never a display another test owns."""
    number = first
    while number < first + 100:
        while os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            number += 1
        ready, tell = os.pipe()
        proc = processes.start(["Xvfb", f":{number}", "-displayfd", str(tell), "-screen", "0", "1920x1080x24",
                                *extra, "-nolisten", "tcp"], pass_fds=(tell,), stdout=subprocess.DEVNULL,
                               stderr=stderr)
        os.close(tell)
        said = b""
        deadline = time.monotonic() + 60
        with os.fdopen(ready, "rb") as pipe:
            while not said.endswith(b"\n") and time.monotonic() < deadline:
                if select.select([pipe], [], [], 1)[0]:
                    chunk = os.read(pipe.fileno(), 16)
                    if not chunk:
                        break
                    said += chunk
        if said.strip() == str(number).encode():
            return proc, f":{number}"
        processes.stop(proc)
        if time.monotonic() >= deadline:
            raise RuntimeError(f"Xvfb did not start on :{number} within 60 s")
        number += 1
    raise RuntimeError(f"no X display could be started from :{first}")


def stop_xvfb(proc):
    processes.stop(proc)
