#!/usr/bin/env python3
"""Closing the main window, as a window manager asks it to (WM_DELETE_WINDOW).

    window_close_test.py VELKIN VELKIN-INVOKE PAGE-MENU-PROBE

With minimizeToTray on, the close is refused and the program keeps running
until SIGTERM; with no tray host on this display the window is minimised,
not hidden (single_instance_test.py covers the tray host). With the setting off, or
with a state file that cannot be read at the moment of the close, the close
ends the program with exit code 0. Also checks the window's size and limits, and that its
right-click menu offers no page navigation (no Back or Reload: on a plain spot no menu at all)
while a selected word still gets one; on a link, on an image and on selected words it offers
what works in this window (opening a link in place, copying a link, an image or its address,
copying the words), never a new window, a download or a link with a highlight. Runs under a
private Xvfb display and talks X11 through libX11 directly. Prints "N passed, N failed".
"""

import json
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
from program import program_env, save_settings, text_of, wait_for
from x11 import X
from xvfb import start_xvfb, stop_xvfb


def right_click_menus(x, window):
    """WebKit's own menu on a plain spot is only navigation (Back, Forward, Stop, Reload), which the
    window drops; on a selected word it keeps Copy, so a menu there shows the clicks arrive."""
    left, top = x.position(window)
    x.click(left + 900, top + 900, button=3)
    time.sleep(1)
    check("a right-click on a plain spot shows no menu", not x.popups(), str(x.popups()))
    x.press("Escape")
    # The setup screen's heading: a double-click selects a word of it.
    x.click(left + 300, top + 90, times=2)
    time.sleep(0.3)
    x.click(left + 300, top + 90, button=3)
    check("a right-click on a selected word shows a menu", wait_for(x.popups, 10) is not None)
    x.press("Escape")
    check("the menu goes with Escape", wait_for(lambda: not x.popups(), 10) is not None, str(x.popups()))


# Where the page's menus are asked for, from the window's top left, and whether a
# double-click selects a word there first: the sidebar's "Plugins" link, the probe's
# drawn image and drawn image inside a link, and a word of the probe's text.
PAGE_MENUS = (
    ("a link", (66, 194), False, "open-link, copy-link-to-clipboard"),
    ("an image", (660, 620), False, "copy-image-to-clipboard, copy-image-url-to-clipboard"),
    ("an image in a link", (860, 620), False,
     "open-link, copy-link-to-clipboard, separator, copy-image-to-clipboard, copy-image-url-to-clipboard"),
    ("a selected word", (640, 736), True, "copy"),
)


def page_menus(velkin, display, work, probe):
    """After setup (the page shows its sidebar of links), with the probe module loaded: each
    right-click menu offers only what works in this window, never a new window, a download or
    an item greyed out for good (Copy Link with Highlight on selected words)."""
    home = tempfile.mkdtemp(dir=work)
    obs = os.path.join(home, "obs", "obs-studio")
    for folder in ("bin/64bit", "obs-plugins/64bit", "data/obs-plugins"):
        os.makedirs(os.path.join(obs, folder))
    open(os.path.join(obs, "bin", "64bit", "obs64.exe"), "w").close()
    data = os.path.join(home, ".local", "share", "com.velkin.desktop")
    os.makedirs(data)
    with open(os.path.join(data, "state.json"), "w") as f:
        json.dump({"settings": {"obsPath": obs, "setupCompleted": True, "launchOnStartup": False}}, f)
    env = program_env(home, display, tmpdir=work)
    env["GTK_MODULES"] = os.path.abspath(probe)
    log = os.path.join(home, "err.log")
    proc = processes.start([velkin], stdout=subprocess.DEVNULL, stderr=open(log, "w"), env=env)
    x = X(display)
    try:
        ready = wait_for(lambda: all(line in text_of(log) for line in ("phase first-screen-painted",
                                                                         "page menu probe: ready")), 60)
        check("menus: the page and the probe's images are up", ready is not None, text_of(log)[-2000:])
        window = wait_for(lambda: x.find("Velkin"), 10)
        if not ready or not window:
            return
        def menus():
            return [line[len("page menu: "):] for line in text_of(log).splitlines() if line.startswith("page menu:")]

        left, top = x.position(window)
        for what, (dx, dy), select, offered in PAGE_MENUS:
            before = len(menus())
            if select:
                x.click(left + dx, top + dy, times=2)
            x.click(left + dx, top + dy, button=3)
            shown = wait_for(lambda: menus()[before:], 10)
            check(f"menus: {what} offers {offered}", shown == [offered], str(shown))
            check(f"menus: the menu on {what} is shown", wait_for(x.popups, 10) is not None)
            x.press("Escape")
            check(f"menus: the menu on {what} goes with Escape", wait_for(lambda: not x.popups(), 10) is not None)
    finally:
        processes.stop(proc)
        x.close()


def scenario(velkin, invoke, display, work, minimize_to_tray, unreadable_at_close=False):
    home = tempfile.mkdtemp(dir=work)
    env = program_env(home, display, tmpdir=work)
    save_settings(invoke, env, {"minimizeToTray": minimize_to_tray, "launchOnStartup": False},
                  f"minimizeToTray={minimize_to_tray}")

    # launchOnStartup is off: a login entry left from before is removed at start.
    entry = os.path.join(home, ".config", "autostart", "com.velkin.desktop.desktop")
    os.makedirs(os.path.dirname(entry), exist_ok=True)
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Velkin\nExec=velkin\n")

    log = os.path.join(home, "err.log")
    proc = processes.start([velkin], stdout=subprocess.DEVNULL, stderr=open(log, "w"), env=env)
    x = None
    try:
        check("page answered", wait_for(lambda: "bootstrap answered" in text_of(log), 60) is not None)
        check("launch at login turned off at start", not os.path.exists(entry))
        x = X(display)
        window = wait_for(lambda: x.find("Velkin"), 10)
        check("main window shown", window is not None)
        if not window:
            return
        if minimize_to_tray and not unreadable_at_close:
            # The clicks below need the page's first screen, which a busy machine paints well
            # after the page has its answer.
            check("first screen painted", wait_for(lambda: "phase first-screen-painted" in text_of(log), 60)
                  is not None)
            # Opens at its configured size, with the minimum size as a hint and no maximum.
            check("opens at 1440x960", x.size(window) == (1440, 960), str(x.size(window)))
            low, high = x.size_limits(window)
            check("minimum size 1180x760", low == (1180, 760), str(low))
            check("no maximum size", high is None, str(high))
            right_click_menus(x, window)
        if unreadable_at_close:
            # The stored setting says "tray", but the state cannot be read now.
            state = os.path.join(home, ".local", "share", "com.velkin.desktop", "state.json")
            os.remove(state)
            os.mkdir(state)
        x.watch_root()
        x.request_close(window)
        if minimize_to_tray and not unreadable_at_close:
            # No tray host on this display: hiding would lose the window, so it is minimised.
            check("no tray host: the close minimises", wait_for(lambda: x.iconify_requested(window), 10) is not None)
            check("no tray host: the window is not hidden", x.viewable(window))
            time.sleep(0.5)
            check("still running in the tray", proc.poll() is None, str(proc.poll()))
            proc.send_signal(signal.SIGTERM)
        rc = processes.exit_code(proc)
        check(f"exit code 0 (minimizeToTray={minimize_to_tray}, unreadable={unreadable_at_close})", rc == 0, str(rc))
    finally:
        processes.stop(proc)
        if x:
            x.close()


def main():
    velkin, invoke, probe = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="velkin-close-")
    xvfb, display = start_xvfb(70)
    try:
        scenario(velkin, invoke, display, work, True)
        scenario(velkin, invoke, display, work, False)
        scenario(velkin, invoke, display, work, True, unreadable_at_close=True)
        page_menus(velkin, display, work, probe)
    finally:
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)
        checks.report()


if __name__ == "__main__":
    checks.run(main)
