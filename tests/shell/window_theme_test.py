#!/usr/bin/env python3
"""The window paints in the stored theme from its first frame to the first full screen.

    window_theme_test.py VELKIN VELKIN-INVOKE

For each stored theme ("system" on a light and on a dark desktop) the
program starts under a private Xvfb display; the
window's corner pixel is read every few milliseconds until the page reports
its first full screen (VELKIN_TRACE_BOOTSTRAP's phases). Every colour seen
once the window is up must be that theme's page background: no dark frame
before a light page (the page's own loading screen included), no light one
before a dark page. The update check the window makes while the page loads
is the page's first one: the loopback update service is asked once per
start, not twice. Prints "N passed, N failed".
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import checks
import processes
from checks import check
from update_service import InstantUpdateService, start_update_service
from program import program_env, save_settings
from x11 import X
from xvfb import start_xvfb, stop_xvfb

BACKGROUND = {"dark": "#0f1115", "light": "#f3f4f6"}
NOTHING_MAPPED = "#000000"  # Xvfb's root window before the program's window maps


def colours_until_first_screen(velkin, invoke, display, work, theme, update_url, desktop_dark):
    home = tempfile.mkdtemp(dir=work)
    if desktop_dark == "prefer-dark":
        # The desktop asks applications for their dark variant, as a dark desktop theme does.
        os.makedirs(os.path.join(home, ".config", "gtk-3.0"))
        with open(os.path.join(home, ".config", "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    env = program_env(home, display, tmpdir=work, update_url=update_url)
    if desktop_dark == "GTK_THEME":
        env["GTK_THEME"] = "Adwaita:dark"  # a dark variant forced for this program alone
    if theme != "dark":
        save_settings(invoke, env, {"theme": theme, "launchOnStartup": False}, theme)

    screen = X(display)
    seen, stop = [], threading.Event()

    def sample():
        while not stop.is_set():
            colour = screen.pixel(40, 40)  # clear of the page's cards
            if colour and (not seen or seen[-1] != colour):
                seen.append(colour)
            time.sleep(0.003)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    InstantUpdateService.asked = 0
    proc = processes.start([velkin], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    shown = False
    try:
        deadline = time.monotonic() + 90
        for raw in proc.stderr:
            if b"phase first-screen-painted" in raw:
                shown = True
                break
            if time.monotonic() > deadline:
                break
        time.sleep(0.1)
    finally:
        stop.set()
        sampler.join()
        screen.close()
        processes.stop(proc, grace=30)
    check(f"{theme}: first full screen reported", shown)
    check(f"{theme}: the update service asked once", InstantUpdateService.asked == 1,
          f"asked {InstantUpdateService.asked} times")
    return seen


def main():
    velkin, invoke = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="velkin-theme-")
    xvfb, display = start_xvfb(70, extra=("-br",))
    service, update_url = start_update_service()
    try:
        # Stored theme, how the desktop asks for dark (if it does), the background expected.
        for theme, desktop_dark, shown in (("light", "", "light"), ("dark", "", "dark"),
                                           ("system", "", "light"), ("system", "prefer-dark", "dark"),
                                           ("system", "GTK_THEME", "dark")):
            name = (f"{theme} on a {'dark (' + desktop_dark + ')' if desktop_dark else 'light'} desktop"
                    if theme == "system" else theme)
            seen = colours_until_first_screen(velkin, invoke, display, work, theme, update_url, desktop_dark)
            painted = [c for c in seen if c != NOTHING_MAPPED]
            check(f"{name}: the window paints", painted != [], str(seen))
            check(f"{name}: every frame in the {shown} background", set(painted) <= {BACKGROUND[shown]}, str(seen))
    finally:
        service.shutdown()
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)
    checks.report()


if __name__ == "__main__":
    checks.run(main)
