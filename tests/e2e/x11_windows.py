"""Finds top-level X11 windows by title and asks them to close, as a window manager's close
button does (WM_DELETE_WINDOW), through libX11 directly."""
import ctypes
import ctypes.util

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]

_CLIENT_MESSAGE = 33


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class Display:
    def __init__(self):
        self._display = _x11.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the X display")

    def close(self):
        _x11.XCloseDisplay(self._display)

    def windows_titled(self, title):
        """Every window in the tree whose WM_NAME is exactly `title`."""
        found = []
        pending = [_x11.XDefaultRootWindow(self._display)]
        while pending:
            window = pending.pop()
            name = ctypes.c_char_p()
            if _x11.XFetchName(self._display, window, ctypes.byref(name)) and name.value is not None:
                if name.value.decode("utf-8", "replace") == title:
                    found.append(window)
                _x11.XFree(name)
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if _x11.XQueryTree(self._display, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(count)):
                pending.extend(children[i] for i in range(count.value))
                if children:
                    _x11.XFree(children)
        return found

    def request_close(self, window):
        """Sends WM_DELETE_WINDOW, the message a close button sends."""
        protocols = _x11.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        delete = _x11.XInternAtom(self._display, b"WM_DELETE_WINDOW", 0)
        event = _ClientMessage(type=_CLIENT_MESSAGE, window=window, message_type=protocols, format=32)
        event.data[0] = delete
        event.data[1] = 0  # CurrentTime
        _x11.XSendEvent(self._display, window, 0, 0, ctypes.byref(event))
        _x11.XFlush(self._display)
