"""The processes a script test starts (an X server, the program and its web processes, a
stand-in service) end with the test however it ends: a failed check, an exception, a
signal (SIGTERM, SIGINT, SIGHUP), a lost X display, or the test itself killed outright.
A program left behind keeps its X server, its folders and its display number taken, and
the next run on the machine meets it."""

import os
import signal
import subprocess

ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)

_started = []


def start(argv, **popen_args):
    """subprocess.Popen in a process group of its own, so whatever it starts in turn (the web
    view's processes) can be ended with it, and killed by the kernel if this process dies
    without its clean-up (SIGKILL: no handler of ours runs then)."""
    proc = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", *argv], process_group=0, **popen_args)
    _started.append(proc)
    return proc


def exit_code(proc, timeout=15):
    """The code `proc` exits with within `timeout` seconds, or None if it is still running."""
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def stop(proc, grace=10):
    """SIGTERM, SIGKILL after `grace` seconds, then SIGKILL to what is left of its process group."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if proc in _started:
        _started.remove(proc)


def stop_all():
    """Every process start() began, the last first (the program before its X server)."""
    while _started:
        stop(_started[-1])


def end_on_signals():
    """SIGTERM, SIGINT and SIGHUP end the test through its clean-up (its finally blocks, then
    stop_all) instead of at once; a second signal does not cut that clean-up short."""
    def ending(signum, frame):
        for s in ENDING_SIGNALS:
            signal.signal(s, signal.SIG_IGN)
        raise SystemExit(128 + signum)

    for s in ENDING_SIGNALS:
        if signal.getsignal(s) != signal.SIG_IGN:  # as nohup or a shell's background job asked
            signal.signal(s, ending)
