#!/usr/bin/env python3
"""The tray icon as a desktop's StatusNotifier host sees it.

    dbus-run-session -- tray_test.py VELKIN VELKIN-INVOKE FAKE-TRAY-HOST

With a stand-in watcher on a private session bus and minimizeToTray on: the
item registers, carries its id, title, icon and menu, and is no menu itself
(so the host's left click calls Activate). A close hides the window; the
middle click (SecondaryActivate) leaves it hidden; the host's left click
(Activate) brings it back, shown and focused; the exported menu's
"Open Velkin" does the same. ContextMenu opens the program's own menu at the
place given, or at the pointer; the exported "Quit" is answered and ends the
program with code 0, with no GTK warning on the way.
Prints "N passed, N failed".
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import ctypes

import checks
import processes
from checks import check
from xvfb import start_xvfb, stop_xvfb
from x11 import IS_VIEWABLE, X
from program import program_env, save_settings, text_of, wait_for


class TrayX(X):
    def popups(self):
        """Where each shown override-redirect top-level window (a menu) lies."""
        found = []
        for window in self.top_windows():
            attrs = self.attributes(window)
            if attrs and attrs.override_redirect and attrs.map_state == IS_VIEWABLE and attrs.width > 1:
                found.append((attrs.x, attrs.y))
        return found

    def warp_pointer(self, x, y):
        self.lib.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        self.lib.XWarpPointer(self.dpy, 0, self.lib.XDefaultRootWindow(self.dpy), 0, 0, 0, 0, x, y)
        self._sync()


def gdbus_call(env, name, path, method, *args):
    command = ["gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method", method, "--", *args]
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=10)
    return out.stdout if out.returncode == 0 else "error: " + out.stderr


def menu_entries(layout):
    """(id, properties text) of each entry of a dbusmenu GetLayout reply, in order, the root's children only."""
    return [(int(m.group(1)), m.group(2)) for m in re.finditer(r"<\((\d+), \{([^}]*)\}", layout)]


def hide(x, window, name):
    x.request_close(window)
    check(f"{name}: the close hides the window", wait_for(lambda: not x.viewable(window), 10) is not None)
    x.drop_focus()


def main():
    velkin, invoke, tray_host = sys.argv[1:4]
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("runs inside dbus-run-session")
    work = tempfile.mkdtemp(prefix="velkin-tray-")
    xvfb, display = start_xvfb(70)
    home = tempfile.mkdtemp(dir=work)
    env = program_env(home, display, bus=True)
    host = first = x = None
    try:
        save_settings(invoke, env, {"minimizeToTray": True, "launchOnStartup": False}, "tray")
        host = processes.start([tray_host], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        check("tray host ready", host.stdout.readline().strip() == "ready")

        err_path = os.path.join(home, "err.log")
        first = processes.start([velkin], stdout=subprocess.DEVNULL, stderr=open(err_path, "w"), env=env)
        x = TrayX(display)
        check("page answered", wait_for(lambda: "bootstrap answered" in text_of(err_path), 90) is not None,
              text_of(err_path))
        window = wait_for(lambda: x.find("Velkin"), 10)
        check("main window shown", window is not None)
        if not window:
            return
        registered = host.stdout.readline().strip()
        check("the item registered with the watcher by its object path",
              re.fullmatch(r"registered :[0-9.]+/\S+", registered) is not None, registered)
        item = registered.split(" ", 1)[1] if " " in registered else ""
        bus_name, path = item[:item.find("/")], item[item.find("/"):]

        props = gdbus_call(env, bus_name, path, "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem")
        for expected in ("'Id': <'velkin-tray'>", "'Title': <'Velkin'>", "'ItemIsMenu': <false>",
                         "'Status': <'Active'>", "'IconName': <'velkin-tray'>", "'Category': <'ApplicationStatus'>"):
            check(f"item property {expected}", expected in props, props[:600])
        pixmap = re.search(r"'IconPixmap': <\[\((\d+), (\d+), \[byte (0x[0-9a-f]{2}(?:, 0x[0-9a-f]{2})*)\]\)\]>", props)
        check("the icon's pixels go along (32x32 ARGB)",
              pixmap is not None and pixmap.group(1, 2) == ("32", "32") and len(pixmap.group(3).split(", ")) == 4096,
              props[:300])
        theme_path = re.search(r"'IconThemePath': <'([^']*)'>", props)
        check("the icon file is in the item's theme path",
              theme_path is not None and os.path.isfile(os.path.join(theme_path.group(1), "velkin-tray.png")))
        menu_path = re.search(r"'Menu': <objectpath '([^']+)'>", props)
        check("the item names its menu", menu_path is not None, props[:600])
        layout = gdbus_call(env, bus_name, menu_path.group(1) if menu_path else "/",
                            "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
        entries = menu_entries(layout)
        shown = [("separator" if "'type': <'separator'>" in p else re.search(r"'label': <'([^']*)'>", p).group(1))
                 for _, p in entries if "'type'" in p or "'label'" in p]
        check("the menu reads Open Velkin, a separator, Quit", shown == ["Open Velkin", "separator", "Quit"], layout)
        ids = {label: ident for ident, p in entries for label in re.findall(r"'label': <'([^']*)'>", p)}

        hide(x, window, "first close")
        check("still running after the close", first.poll() is None, str(first.poll()))
        gdbus_call(env, bus_name, path, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
        time.sleep(0.5)
        check("a middle click leaves the window hidden", not x.viewable(window))

        host.stdin.write("activate\n")
        host.stdin.flush()
        answer = host.stdout.readline().strip()
        check("the host's left click reaches the item", answer == f"activated {item}", answer)
        check("Activate shows the hidden window", wait_for(lambda: x.viewable(window), 10) is not None)
        check("and focuses it", wait_for(lambda: x.focused() == window, 10) is not None, str(x.focused()))
        check("one window only", len(x.windows_titled("Velkin")) == 1, str(x.windows_titled("Velkin")))

        hide(x, window, "second close")
        if menu_path and "Open Velkin" in ids:
            gdbus_call(env, bus_name, menu_path.group(1), "com.canonical.dbusmenu.Event", str(ids["Open Velkin"]),
                       "clicked", "<int32 0>", "0")
            check("the menu's Open Velkin shows the window", wait_for(lambda: x.viewable(window), 10) is not None)
        # A host that shows no menu of its own asks for it at a place on the
        # screen, or at none it knows (the pointer then).
        x.warp_pointer(300, 200)
        for place, expected in (((10, 10), (10, 10)), ((-1, 100000), (300, 200))):
            answer = gdbus_call(env, bus_name, path, "org.kde.StatusNotifierItem.ContextMenu", *map(str, place))
            check(f"ContextMenu {place} is answered", answer.strip() == "()", answer)
            popup = wait_for(lambda: expected in x.popups(), 10)
            check(f"ContextMenu {place} opens the menu at {expected}", popup is not None, str(x.popups()))
        if menu_path and "Quit" in ids:
            answer = gdbus_call(env, bus_name, menu_path.group(1), "com.canonical.dbusmenu.Event", str(ids["Quit"]),
                                "clicked", "<int32 0>", "0")
            check("the menu's Quit is answered before the program ends", answer.strip() == "()", answer)
            rc = processes.exit_code(first)
            check("the menu's Quit ends the program with code 0", rc == 0, str(rc))
        gtk_complaints = [line for line in text_of(err_path).splitlines()
                          if "Gtk-CRITICAL" in line or "Gtk-WARNING" in line]
        check("GTK raised no warning", not gtk_complaints, "\n".join(gtk_complaints))
    finally:
        for proc in (first, host):
            if proc:
                processes.stop(proc)
        if x:
            x.close()
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)
        checks.report()


if __name__ == "__main__":
    checks.run(main)
