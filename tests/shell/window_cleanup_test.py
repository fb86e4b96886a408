#!/usr/bin/env python3
"""A window test that fails leaves nothing it started behind.

    window_cleanup_test.py VELKIN

A small window test (this file again, run as a child) starts an X server and the program
through the shared helpers (start_xvfb, processes.start, checks.run), waits for the page,
and then fails one way each time: a failed check, an exception, SIGTERM, SIGINT, SIGHUP.
By the time it has exited, every process it started (the X server, the program, WebKit's
web and network processes) has ended or is being killed, and the display is free again:
its lock file and socket are gone, which only an X server that ended by itself removes.
Later on, none of them is left at all. The processes are found by a mark in their
environment, which each inherits whatever its process group, so one that left its group
is found too. Prints "N passed, N failed".
"""

import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import uuid

import checks
import processes
from checks import check
from program import program_env, text_of, wait_for
from xvfb import lock_owner, start_xvfb

MARK = "VELKIN_CLEANUP_MARK"
WEB_PROCESSES = ("WebKitWebProcess", "WebKitNetworkProcess")

# How the window test fails, and the signal the outer test sends it (None: it fails by itself).
ENDINGS = (
    ("a failed check", "check", None),
    ("an exception", "raise", None),
    ("SIGTERM", "wait", signal.SIGTERM),
    ("SIGINT", "wait", signal.SIGINT),
    ("SIGHUP", "wait", signal.SIGHUP),
)


def window_test(velkin, work):
    """The window test: its X server and program, then the ending the outer test names on
    its standard input. No clean-up of its own: checks.run's is what is tested."""
    xvfb, display = start_xvfb(150)
    env = program_env(work, display)
    env[MARK] = os.environ[MARK]
    log = os.path.join(work, "err.log")
    program = processes.start([velkin], stdout=subprocess.DEVNULL, stderr=open(log, "w"), env=env)
    answered = wait_for(lambda: "bootstrap answered" in text_of(log), 120)
    print(f"ready {display} {xvfb.pid} {program.pid}" if answered else "not ready", flush=True)
    ending = sys.stdin.readline().strip()
    if ending == "raise":
        raise RuntimeError("the window test fails by an exception")
    check("the window test fails by a failed check", ending != "check")


def marked(mark):
    """pid -> program name of each process carrying `mark` in its environment."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"{MARK}={mark}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode(errors="replace")
        except OSError:  # gone meanwhile, or not ours to read
            continue
        found[int(entry)] = os.path.basename(argv0)
    return found


def still_running(pid):
    """True for a process that has not ended and is not being killed: not a zombie, not
    exiting, and no SIGKILL waiting for it (the parent-death signal and a process group's
    SIGKILL are sent before the sender returns, and take effect when the process next runs)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return False
    pf_exiting = 0x4
    if fields[0] in ("Z", "X") or int(fields[6]) & pf_exiting:
        return False
    sigkill = 1 << (signal.SIGKILL - 1)
    return not any(int(status[key].strip(), 16) & sigkill for key in ("SigPnd", "ShdPnd"))


def ending(name, how, signum, velkin, work):
    mark = uuid.uuid4().hex
    env = dict(os.environ, **{MARK: mark})
    errors = os.path.join(work, "window-test.log")
    child = processes.start([sys.executable, os.path.abspath(__file__), "--window-test", velkin, work], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(errors, "w"), text=True)
    output = []
    display = xvfb = None
    try:
        ready = child.stdout.readline()
        output.append(ready)
        words = ready.split()
        check(f"{name}: the window test's page is up", words[:1] == ["ready"], ready + text_of(errors))
        if words[:1] != ["ready"]:
            return
        display, xvfb, program = words[1], int(words[2]), int(words[3])

        def all_started():
            found = marked(mark)
            return {xvfb, program} <= set(found) and set(WEB_PROCESSES) <= set(found.values())

        # The web view's processes start with the page: all four run before the end.
        check(f"{name}: the X server, the program and its web processes are found", wait_for(all_started, 60),
              str(marked(mark)))
        if signum is None:
            child.stdin.write(how + "\n")
            child.stdin.flush()
        else:
            child.send_signal(signum)
        rest, _ = child.communicate(timeout=120)
        output.append(rest)
        expected = 128 + signum if signum else 1
        check(f"{name}: the window test exits with {expected}", child.returncode == expected,
              f"{child.returncode}\n{''.join(output)}{text_of(errors)}")
        # Right when it has exited, not after a wait: what it started has ended or is being killed.
        left = {pid: what for pid, what in marked(mark).items() if still_running(pid)}
        check(f"{name}: nothing it started runs on past its end", not left, str(left))
        number = display.lstrip(":")
        check(f"{name}: display {display} is free again", not os.path.exists(f"/tmp/.X{number}-lock")
              and not os.path.exists(f"/tmp/.X11-unix/X{number}"))
        gone = wait_for(lambda: not marked(mark), 60)
        check(f"{name}: none of it is left", gone is not None, str(marked(mark)))
    finally:
        processes.stop(child)
        # Whatever a failure above left is ended here, and the lock of a killed X server
        # removed, so that the next ending and the next test on the machine start clean.
        for pid in marked(mark):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if display and wait_for(lambda: not still_running(xvfb), 10) and lock_owner(display[1:]) == xvfb:
            for path in (f"/tmp/.X{display[1:]}-lock", f"/tmp/.X11-unix/X{display[1:]}"):
                with contextlib.suppress(OSError):
                    os.remove(path)


def main():
    velkin = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="velkin-cleanup-") as work:
        for name, how, signum in ENDINGS:
            ending(name, how, signum, velkin, tempfile.mkdtemp(dir=work))
    checks.report()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--window-test"]:
        # Sent on purpose here: not left ignored, as a shell's background job or nohup leaves them.
        for s in processes.ENDING_SIGNALS:
            signal.signal(s, signal.SIG_DFL)
        checks.run(lambda: window_test(*sys.argv[2:4]))
    else:
        checks.run(main)
