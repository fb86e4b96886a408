"""Single pixels of an X display, for checks of what the window paints."""

import ctypes
import ctypes.util


class Screen:
    """Reads single pixels of the display (libX11 through ctypes)."""

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XGetImage.restype = ctypes.c_void_p
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        self.root = self.lib.XDefaultRootWindow(self.dpy)

    def pixel(self, x, y):
        image = self.lib.XGetImage(self.dpy, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        # XImage: width, height, xoffset, format (4 ints), then the data pointer.
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        b, g, r = ctypes.string_at(data, 3)
        self.lib.XFree(data)
        self.lib.XFree(ctypes.c_void_p(image))
        return f"#{r:02x}{g:02x}{b:02x}"
