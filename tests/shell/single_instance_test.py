#!/usr/bin/env python3
"""One running copy per user, and a window that can always be brought back.

    single_instance_test.py local VELKIN VELKIN-INVOKE
    dbus-run-session -- single_instance_test.py bus VELKIN VELKIN-INVOKE FAKE-TRAY-HOST

"local" runs without a session bus (the lock file and local socket, in
$XDG_RUNTIME_DIR or else the cache folder); "bus" runs inside a private
session bus (GtkApplication's unique instance), once with no tray host and
once with a stand-in StatusNotifier watcher. Each time: minimizeToTray is on,
the first copy's window is closed (minimised with no tray host, hidden with
one), input focus is taken away, and a second start must end with code 0 and
bring the first window back, shown and focused, with no second window.
Prints "N passed, N failed".
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import checks
import processes
from checks import check
from xvfb import start_xvfb, stop_xvfb
from program import program_env, save_settings, text_of, wait_for
from x11 import X

MINIMISE_LINE = "minimizing the window instead of hiding it"


def scenario(name, velkin, invoke, display, work, bus, tray_host=None, runtime_dir=False):
    print(f"-- {name}")
    home = tempfile.mkdtemp(dir=work)
    env = program_env(home, display, bus=bus)
    if runtime_dir:
        env["XDG_RUNTIME_DIR"] = os.path.join(home, "run")
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
    save_settings(invoke, env, {"minimizeToTray": True, "launchOnStartup": False}, name)

    host = None
    if tray_host:
        host = processes.start([tray_host], stdout=subprocess.PIPE, text=True, env=env)
        check(f"{name}: tray host ready", host.stdout.readline().strip() == "ready")

    out_path, err_path = os.path.join(home, "out.log"), os.path.join(home, "err.log")
    first = processes.start([velkin], stdout=open(out_path, "w"), stderr=open(err_path, "w"), env=env)
    x = X(display)
    second = None
    try:
        check(f"{name}: page answered", wait_for(lambda: "bootstrap answered" in text_of(err_path), 90) is not None,
              text_of(err_path))
        window = wait_for(lambda: x.find("Velkin"), 10)
        check(f"{name}: main window shown", window is not None)
        if not window:
            return
        if host:
            registered = host.stdout.readline()
            check(f"{name}: the indicator registered with the watcher", registered.startswith("registered"), registered)
        if bus:
            owner = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                    "com.velkin.desktop"], env=env, capture_output=True, text=True)
            check(f"{name}: the first copy owns its name on the bus", "true" in owner.stdout, owner.stdout + owner.stderr)
        else:
            folder = env["XDG_RUNTIME_DIR"] if runtime_dir else os.path.join(home, ".cache", "com.velkin.desktop")
            check(f"{name}: the instance socket is in {'the runtime' if runtime_dir else 'the cache'} folder",
                  os.path.exists(os.path.join(folder, "com.velkin.desktop.sock")))

        x.watch_root()
        x.request_close(window)
        if tray_host:
            check(f"{name}: with a tray icon the close hides the window",
                  wait_for(lambda: not x.viewable(window), 10) is not None)
        else:
            check(f"{name}: without a tray icon the close minimises",
                  wait_for(lambda: x.iconify_requested(window), 10) is not None)
            check(f"{name}: a log line says why", wait_for(lambda: MINIMISE_LINE in text_of(out_path), 5) is not None)
        time.sleep(0.3)
        check(f"{name}: still running", first.poll() is None, str(first.poll()))
        x.drop_focus()

        # The second start: with a bus it finds the first copy by its bus
        # name alone (its own cache and runtime folders are elsewhere).
        second_env = dict(env)
        if bus:
            second_env["XDG_CACHE_HOME"] = os.path.join(home, "other-cache")
            second_env.pop("XDG_RUNTIME_DIR", None)
        started = time.monotonic()
        second = processes.start([velkin], env=second_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        _, second_err = second.communicate(timeout=60)
        took = time.monotonic() - started
        check(f"{name}: the second start exits 0", second.returncode == 0, second_err)
        check(f"{name}: the second start never loads a page", "bootstrap answered" not in second_err, second_err)
        print(f"   second start ended after {took * 1000:.0f} ms")
        check(f"{name}: the first window is shown again", wait_for(lambda: x.viewable(window), 10) is not None)
        check(f"{name}: and focused", wait_for(lambda: x.focused() == window, 10) is not None, str(x.focused()))
        check(f"{name}: one window only", len(x.windows_titled("Velkin")) == 1, str(x.windows_titled("Velkin")))
        check(f"{name}: the first copy runs on", first.poll() is None, str(first.poll()))

        first.send_signal(signal.SIGTERM)
        rc = processes.exit_code(first)
        check(f"{name}: the first copy exits 0", rc == 0, str(rc))
    finally:
        for proc in (second, first, host):
            if proc:
                processes.stop(proc)
        x.close()


def main():
    mode, velkin, invoke = sys.argv[1], sys.argv[2], sys.argv[3]
    bus = mode == "bus"
    if bus and not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("bus mode runs inside dbus-run-session")
    work = tempfile.mkdtemp(prefix="velkin-single-")
    xvfb, display = start_xvfb(60)
    try:
        if bus:
            scenario("bus, no tray host", velkin, invoke, display, work, True)
            scenario("bus, tray host", velkin, invoke, display, work, True, tray_host=sys.argv[4])
        else:
            scenario("no bus, cache folder", velkin, invoke, display, work, False)
            scenario("no bus, runtime folder", velkin, invoke, display, work, False, runtime_dir=True)
    finally:
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)
        checks.report()


if __name__ == "__main__":
    checks.run(main)
