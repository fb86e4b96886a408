"""What the window tests share about the program they start: its environment, its settings
saved beforehand, reading its log, and waiting for it."""

import json
import os
import subprocess
import time

from checks import check


def program_env(home, display, tmpdir=None, update_url="http://127.0.0.1:9/", bus=False):
    """A bare environment: the program's own home, an X display, no desktop services but the
    session bus when `bus`, and an update service that never answers unless `update_url` names one."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": tmpdir or home,
           "DISPLAY": display, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory",
           "LANG": "C.UTF-8", "VELKIN_TRACE_BOOTSTRAP": "1", "TAURI_UPDATE_BASE_URL": update_url}
    if bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    return env


def save_settings(invoke, env, settings, name):
    """Stores `settings` through velkin-invoke before the program starts."""
    saved = subprocess.run([invoke, "save_app_settings", json.dumps({"settings": settings})], env=env,
                           capture_output=True, text=True)
    check(f"{name}: settings saved", saved.returncode == 0, saved.stdout + saved.stderr)


def text_of(path):
    """A log as written so far; nothing yet when the program has not opened it."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(predicate, seconds):
    """The first true value of `predicate` within `seconds`, else None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None
