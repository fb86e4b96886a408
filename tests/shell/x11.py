"""libX11 through ctypes, for the window tests and the start-up benches: top-level
windows, their state and size limits, a window manager's requests, single pixels of
the screen, the first window mapped, and clicks and keys through XTest.

Xlib's own error handlers end the process on the spot, past every clean-up, so this
module sets its own: a window that went away between a listing and a question about it
(a menu closing) is skipped, any other failed request raises where it was made, and a
lost display ends what the test started before the process ends."""

import ctypes
import ctypes.util
import os
import select
import sys
import time

import processes


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


class XSizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
                ("max_width", ctypes.c_int), ("max_height", ctypes.c_int), ("width_inc", ctypes.c_int),
                ("height_inc", ctypes.c_int), ("min_aspect", ctypes.c_int * 2), ("max_aspect", ctypes.c_int * 2),
                ("base_width", ctypes.c_int), ("base_height", ctypes.c_int), ("win_gravity", ctypes.c_int)]


IS_VIEWABLE = 2
MAP_NOTIFY = 19
CLIENT_MESSAGE = 33
ICONIC_STATE = 3
SUBSTRUCTURE_NOTIFY = 1 << 19
P_MIN_SIZE = 1 << 4
P_MAX_SIZE = 1 << 5
BAD_WINDOW = 3
BAD_DRAWABLE = 9

ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))
IO_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)

_connections = {}  # display pointer -> X: the error handlers are the process's, not a connection's


@ERROR_HANDLER
def _on_error(display, event):
    x = _connections.get(display)
    if x is not None:
        e = event.contents
        x.failed.append((e.error_code, e.request_code, e.resourceid))
    return 0


@IO_ERROR_HANDLER
def _on_io_error(display):
    # Xlib ends the process when this returns; what the test started must not outlive it.
    print("FAIL: the connection to the X display was lost", flush=True)
    processes.stop_all()
    sys.stdout.flush()
    os._exit(1)


class XRequestFailed(RuntimeError):
    pass


class X:
    """One connection to an X display."""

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
        self.lib.XGetImage.restype = ctypes.c_void_p
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XStringToKeysym.restype = ctypes.c_ulong
        self.lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        # Pointer and keys as a user's: XTest input goes through the server like the real devices'.
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.lib.XSetErrorHandler.restype = ctypes.c_void_p
        self.lib.XSetErrorHandler.argtypes = [ERROR_HANDLER]
        self.lib.XSetIOErrorHandler.restype = ctypes.c_void_p
        self.lib.XSetIOErrorHandler.argtypes = [IO_ERROR_HANDLER]
        self.lib.XGetErrorText.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSetErrorHandler(_on_error)
        self.lib.XSetIOErrorHandler(_on_io_error)
        self.iconified = set()
        self.failed = []  # (error code, request code, resource) of failed requests not yet raised
        self.dpy = self.lib.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display_name}")
        _connections[self.dpy] = self

    def _sync(self):
        """Waits until the server has handled every request sent, and raises for any that failed."""
        self.lib.XSync(self.dpy, 0)
        self._raise_failed()

    def _raise_failed(self):
        if not self.failed:
            return
        failed, self.failed = self.failed, []
        texts = []
        for code, request, resource in failed:
            text = ctypes.create_string_buffer(200)
            self.lib.XGetErrorText(self.dpy, code, text, len(text))
            texts.append(f"{text.value.decode(errors='replace')} (request {request}, resource {resource:#x})")
        raise XRequestFailed("X request failed: " + "; ".join(texts))

    def _ask(self, request, window, *args):
        """A request about `window` that waits for its answer. A window gone since it was listed (a
        menu that closed in between) answers 0 like one without the property asked for, not an error."""
        before = len(self.failed)
        status = request(self.dpy, window, *args)
        self.failed[before:] = [f for f in self.failed[before:]
                                if f[0] not in (BAD_WINDOW, BAD_DRAWABLE) or f[2] != window]
        self._raise_failed()
        return status

    def attributes(self, window):
        """The window's attributes, or None when it is gone."""
        attrs = XWindowAttributes()
        if not self._ask(self.lib.XGetWindowAttributes, window, ctypes.byref(attrs)):
            return None
        return attrs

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
        self._raise_failed()
        return windows

    def find(self, title):
        found = self.windows_titled(title)
        return found[-1] if found else None

    def viewable(self, window):
        attrs = self.attributes(window)
        return attrs is not None and attrs.map_state == IS_VIEWABLE

    def position(self, window):
        """Where the window's top left corner is on its parent (the root window, with no window manager);
        None when it is gone."""
        attrs = self.attributes(window)
        return (attrs.x, attrs.y) if attrs else None

    def size(self, window):
        attrs = self.attributes(window)
        return (attrs.width, attrs.height) if attrs else None

    def size_limits(self, window):
        hints, supplied = XSizeHints(), ctypes.c_long()
        if not self._ask(self.lib.XGetWMNormalHints, window, ctypes.byref(hints), ctypes.byref(supplied)):
            return None, None
        low = (hints.min_width, hints.min_height) if hints.flags & P_MIN_SIZE else None
        high = (hints.max_width, hints.max_height) if hints.flags & P_MAX_SIZE else None
        return low, high

    def watch_root(self):
        """Receive what clients send to the root window (a window manager's requests)."""
        self.lib.XSelectInput(self.dpy, self.lib.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY)
        self._sync()

    def iconify_requested(self, window):
        """True once `window` has asked to be minimised (WM_CHANGE_STATE to IconicState)."""
        change_state = self.lib.XInternAtom(self.dpy, b"WM_CHANGE_STATE", 0)
        self._sync()
        while self.lib.XPending(self.dpy):
            ev = XEvent()
            self.lib.XNextEvent(self.dpy, ctypes.byref(ev))
            c = ev.xclient
            if (c.type == CLIENT_MESSAGE and c.message_type == change_state and c.window == window
                    and c.data[0] == ICONIC_STATE):
                self.iconified.add(window)
        return window in self.iconified

    def drop_focus(self):
        self.lib.XSetInputFocus(self.dpy, 0, 0, 0)  # None, RevertToNone, CurrentTime
        self._sync()

    def focused(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.lib.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        self._raise_failed()
        return window.value

    def windows_titled(self, title):
        """Every shown top-level window with this title."""
        found = []
        for window in self.top_windows():
            name = ctypes.c_char_p()
            if self._ask(self.lib.XFetchName, window, ctypes.byref(name)) and name.value:
                if name.value.decode(errors="replace") == title and self.viewable(window):
                    found.append(window)
        return found

    def request_close(self, window):
        ev = XEvent()
        ev.xclient.type = CLIENT_MESSAGE
        ev.xclient.window = window
        ev.xclient.message_type = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        self._sync()

    def click(self, x, y, button=1, times=1):
        """Moves the pointer to (x, y) of the screen and clicks `button` (3: the right one) `times` times."""
        self.xtest.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        for _ in range(times):
            self.xtest.XTestFakeButtonEvent(self.dpy, button, 1, 0)
            self.xtest.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self._sync()

    def press(self, *keys):
        """Presses the keys (keysym names such as "Control_L", "r") in order, then lets them go."""
        codes = [self.lib.XKeysymToKeycode(self.dpy, self.lib.XStringToKeysym(k.encode())) for k in keys]
        for code in codes:
            self.xtest.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        for code in reversed(codes):
            self.xtest.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self._sync()

    def popups(self):
        """The shown override-redirect top-level windows: menus and tooltips."""
        found = []
        for window in self.top_windows():
            attrs = self.attributes(window)
            if attrs and attrs.map_state == IS_VIEWABLE and attrs.override_redirect:
                found.append(window)
        return found

    def pixel(self, x, y):
        """The colour at (x, y) of the root window, "#rrggbb", or None."""
        image = self.lib.XGetImage(self.dpy, self.lib.XDefaultRootWindow(self.dpy), x, y, 1, 1, 0xFFFFFFFF,
                                   2)  # ZPixmap
        self._raise_failed()
        if not image:
            return None
        # XImage: width, height, xoffset, format (4 ints), then the data pointer.
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        b, g, r = ctypes.string_at(data, 3)
        self.lib.XFree(data)
        self.lib.XFree(ctypes.c_void_p(image))
        return f"#{r:02x}{g:02x}{b:02x}"

    def first_map(self, proc, timeout):
        """Monotonic time of the first top-level window mapped after watch_root() that is not
        override-redirect; raises when `proc` exits first or none is mapped within `timeout` s."""
        fd = self.lib.XConnectionNumber(self.dpy)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.lib.XPending(self.dpy):
                ev = XEvent()
                self.lib.XNextEvent(self.dpy, ctypes.byref(ev))
                if ev.xmap.type == MAP_NOTIFY and not ev.xmap.override_redirect:
                    return time.monotonic()
            if proc.poll() is not None:
                raise RuntimeError(f"exited with {proc.returncode} before its window was mapped")
            select.select([fd], [], [], 0.05)
        raise RuntimeError(f"no window mapped within {timeout} s")

    def close(self):
        _connections.pop(self.dpy, None)
        self.lib.XCloseDisplay(self.dpy)
