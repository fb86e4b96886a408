#!/usr/bin/env python3
"""Closing the main window, as a window manager asks it to (WM_DELETE_WINDOW).

    window_close_test.py VELKIN VELKIN-INVOKE

With minimizeToTray on, the close is refused and the program keeps running
until SIGTERM; with no tray host on this display the window is minimised,
not hidden (single_instance_test.py covers the tray host). With the setting off, or
with a state file that cannot be read at the moment of the close, the close
ends the program with exit code 0. Also checks the window's size and limits. Runs under a private Xvfb display
and talks X11 through libX11 directly. Prints "N passed, N failed".
"""

import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import checks
from checks import check
from xvfb import start_xvfb, stop_xvfb


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XSizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
                ("max_width", ctypes.c_int), ("max_height", ctypes.c_int), ("width_inc", ctypes.c_int),
                ("height_inc", ctypes.c_int), ("min_aspect", ctypes.c_int * 2), ("max_aspect", ctypes.c_int * 2),
                ("base_width", ctypes.c_int), ("base_height", ctypes.c_int), ("win_gravity", ctypes.c_int)]


IS_VIEWABLE = 2
ICONIC_STATE = 3
SUBSTRUCTURE_NOTIFY = 1 << 19
P_MIN_SIZE = 1 << 4
P_MAX_SIZE = 1 << 5


class X:
    def __init__(self, display_name):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.POINTER(XEvent)]
        self.lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        self.lib.XGetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XSizeHints),
                                               ctypes.POINTER(ctypes.c_long)]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.lib.XPending.argtypes = [ctypes.c_void_p]
        self.lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                            ctypes.POINTER(ctypes.c_int)]
        self.iconified = set()
        self.dpy = self.lib.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display_name}")

    def top_windows(self):
        """The root window's children, bottom to top."""
        root = self.lib.XDefaultRootWindow(self.dpy)
        r, p = ctypes.c_ulong(), ctypes.c_ulong()
        kids = ctypes.POINTER(ctypes.c_ulong)()
        n = ctypes.c_uint()
        self.lib.XQueryTree(self.dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n))
        windows = [kids[i] for i in range(n.value)]
        if kids:
            self.lib.XFree(kids)
        return windows

    def find(self, title):
        found = self.windows_titled(title)
        return found[-1] if found else None

    def viewable(self, window):
        attrs = XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            return False
        return attrs.map_state == IS_VIEWABLE

    def size(self, window):
        attrs = XWindowAttributes()
        self.lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs))
        return attrs.width, attrs.height

    def size_limits(self, window):
        hints, supplied = XSizeHints(), ctypes.c_long()
        if not self.lib.XGetWMNormalHints(self.dpy, window, ctypes.byref(hints), ctypes.byref(supplied)):
            return None, None
        low = (hints.min_width, hints.min_height) if hints.flags & P_MIN_SIZE else None
        high = (hints.max_width, hints.max_height) if hints.flags & P_MAX_SIZE else None
        return low, high

    def watch_root(self):
        """Receive what clients send to the root window (a window manager's requests)."""
        self.lib.XSelectInput(self.dpy, self.lib.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY)
        self.lib.XSync(self.dpy, 0)

    def iconify_requested(self, window):
        """True once `window` has asked to be minimised (WM_CHANGE_STATE to IconicState)."""
        change_state = self.lib.XInternAtom(self.dpy, b"WM_CHANGE_STATE", 0)
        self.lib.XSync(self.dpy, 0)
        while self.lib.XPending(self.dpy):
            ev = XEvent()
            self.lib.XNextEvent(self.dpy, ctypes.byref(ev))
            c = ev.xclient
            if (c.type == 33 and c.message_type == change_state and c.window == window
                    and c.data[0] == ICONIC_STATE):
                self.iconified.add(window)
        return window in self.iconified

    def drop_focus(self):
        self.lib.XSetInputFocus(self.dpy, 0, 0, 0)  # None, RevertToNone, CurrentTime
        self.lib.XSync(self.dpy, 0)

    def focused(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.lib.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def windows_titled(self, title):
        """Every shown top-level window with this title."""
        found = []
        for window in self.top_windows():
            name = ctypes.c_char_p()
            if self.lib.XFetchName(self.dpy, window, ctypes.byref(name)) and name.value:
                if name.value.decode(errors="replace") == title and self.viewable(window):
                    found.append(window)
        return found

    def request_close(self, window):
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        self.lib.XSync(self.dpy, 0)


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def scenario(velkin, invoke, display, work, minimize_to_tray, unreadable_at_close=False):
    home = tempfile.mkdtemp(dir=work)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": work, "DISPLAY": display,
           "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory", "LANG": "C.UTF-8",
           "VELKIN_TRACE_BOOTSTRAP": "1", "TAURI_UPDATE_BASE_URL": "http://127.0.0.1:9"}
    settings = {"settings": {"minimizeToTray": minimize_to_tray, "launchOnStartup": False}}
    saved = subprocess.run([invoke, "save_app_settings", __import__("json").dumps(settings)], env=env,
                           capture_output=True, text=True)
    check(f"settings saved (minimizeToTray={minimize_to_tray})", saved.returncode == 0, saved.stdout + saved.stderr)

    # launchOnStartup is off: a login entry left from before is removed at start.
    entry = os.path.join(home, ".config", "autostart", "com.velkin.desktop.desktop")
    os.makedirs(os.path.dirname(entry), exist_ok=True)
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Velkin\nExec=velkin\n")

    log = open(os.path.join(home, "err.log"), "w+")
    proc = subprocess.Popen([velkin], stdout=subprocess.DEVNULL, stderr=log, env=env)
    try:
        def answered():
            log.flush()
            with open(os.path.join(home, "err.log")) as f:
                return "bootstrap answered" in f.read()
        check("page answered", wait_for(answered, 60) is not None)
        check("launch at login turned off at start", not os.path.exists(entry))
        x = X(display)
        window = wait_for(lambda: x.find("Velkin"), 10)
        check("main window shown", window is not None)
        if not window:
            return
        if minimize_to_tray and not unreadable_at_close:
            # Opens at its configured size, with the minimum size as a hint and no maximum.
            check("opens at 1440x960", x.size(window) == (1440, 960), str(x.size(window)))
            low, high = x.size_limits(window)
            check("minimum size 1180x760", low == (1180, 760), str(low))
            check("no maximum size", high is None, str(high))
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
        rc = None
        try:
            rc = proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            pass
        check(f"exit code 0 (minimizeToTray={minimize_to_tray}, unreadable={unreadable_at_close})", rc == 0, str(rc))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def main():
    velkin, invoke = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="velkin-close-")
    xvfb, display = start_xvfb(70)
    try:
        scenario(velkin, invoke, display, work, True)
        scenario(velkin, invoke, display, work, False)
        scenario(velkin, invoke, display, work, True, unreadable_at_close=True)
    finally:
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)
        checks.report()


if __name__ == "__main__":
    checks.run(main)
