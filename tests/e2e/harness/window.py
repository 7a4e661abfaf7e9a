"""Xlib through ctypes (close requests, map notifications, screenshots) and the shell's windows as the X tools see them."""

from __future__ import annotations

import ctypes
import ctypes.util
import errno
import http.server
import json
import os
import re
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib
from pathlib import Path
from typing import Any, Callable

from .display import *  # noqa: F401,F403

# --------------------------------------------------------------------------------------------
# Xlib through ctypes: close requests, map notifications, screenshots


class _XClientMessageData(ctypes.Union):
    _fields_ = [("b", ctypes.c_char * 20), ("s", ctypes.c_short * 10), ("l", ctypes.c_long * 5)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", _XClientMessageData)]


class _XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessageEvent), ("xmap", _XMapEvent),
                ("pad", ctypes.c_long * 24)]


class _XImage(ctypes.Structure):
    # Only the leading fields we read; the struct is always handled through a pointer.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


_CLIENT_MESSAGE = 33
_MAP_NOTIFY = 19
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_Z_PIXMAP = 2

_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_xlib: ctypes.CDLL | None = None
_xlib_error_handler = None


def _x11() -> ctypes.CDLL:
    global _xlib, _xlib_error_handler
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        lib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        # Xlib's default handler ends the process on any protocol error, and a window may be
        # gone by the time we address it; errors are ignored, callers check the outcome.
        _xlib_error_handler = _ERROR_HANDLER(lambda display, event: 0)
        lib.XSetErrorHandler(_xlib_error_handler)
        _xlib = lib
    return _xlib


class _XConnection:
    def __init__(self) -> None:
        self.lib = _x11()
        self.dpy = self.lib.XOpenDisplay(shared_display().name.encode())
        if not self.dpy:
            raise HarnessError(f"cannot open X display {shared_display().name}")

    def __enter__(self) -> "_XConnection":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def close(self) -> None:
        if self.dpy:
            self.lib.XCloseDisplay(self.dpy)
            self.dpy = None


def send_close_request(window_id: int) -> None:
    """Sends WM_DELETE_WINDOW the way a window manager does when the user closes a window."""
    with _XConnection() as x:
        protocols = x.lib.XInternAtom(x.dpy, b"WM_PROTOCOLS", 0)
        delete = x.lib.XInternAtom(x.dpy, b"WM_DELETE_WINDOW", 0)
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window_id
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data.l[0] = delete
        event.xclient.data.l[1] = 0  # CurrentTime
        x.lib.XSendEvent(x.dpy, window_id, 0, 0, ctypes.byref(event))
        x.lib.XSync(x.dpy, 0)


class MapWatcher:
    """Records every window mapped on the display while it is open (shown windows)."""

    def __init__(self) -> None:
        self._x = _XConnection()
        self.mapped: list[tuple[int, bool]] = []
        root = self._x.lib.XDefaultRootWindow(self._x.dpy)
        self._x.lib.XSelectInput(self._x.dpy, root, _SUBSTRUCTURE_NOTIFY_MASK)
        self._x.lib.XSync(self._x.dpy, 0)

    def poll(self) -> list[tuple[int, bool]]:
        """Returns (window, override_redirect) for each map seen so far."""
        if self._x.dpy:
            self._x.lib.XSync(self._x.dpy, 0)
            event = _XEvent()
            while self._x.lib.XPending(self._x.dpy) > 0:
                self._x.lib.XNextEvent(self._x.dpy, ctypes.byref(event))
                if event.type == _MAP_NOTIFY:
                    self.mapped.append((event.xmap.window, bool(event.xmap.override_redirect)))
        return list(self.mapped)

    def close(self) -> None:
        self._x.close()


def _png(width: int, height: int, rgb_rows: list[bytes]) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + row for row in rgb_rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def screenshot(path: str | os.PathLike) -> bool:
    """Saves the whole display as a PNG file; False when the display cannot be read."""
    with _XConnection() as x:
        root = x.lib.XDefaultRootWindow(x.dpy)
        width, height = x.lib.XDisplayWidth(x.dpy, 0), x.lib.XDisplayHeight(x.dpy, 0)
        image = x.lib.XGetImage(x.dpy, root, 0, 0, width, height, 0xFFFFFFFF, _Z_PIXMAP)
        if not image:
            return False
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                return False
            stride = img.bytes_per_line
            data = ctypes.string_at(img.data, stride * img.height)
            rows = []
            for y in range(img.height):
                line = data[y * stride:y * stride + img.width * 4]
                rgb = bytearray(img.width * 3)
                # 24-bit TrueColor in 32-bit little-endian pixels: bytes are B, G, R, X.
                rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
                rows.append(bytes(rgb))
            Path(path).write_bytes(_png(img.width, img.height, rows))
            return True
        finally:
            x.lib.XDestroyImage(image)


# --------------------------------------------------------------------------------------------
# Window helpers (xdotool, xprop, xwininfo)


def visible_windows(pid: int | None = None, name: str | None = None) -> list[int]:
    """Visible (mapped and viewable) windows, by the _NET_WM_PID of their process or by name."""
    argv = ["xdotool", "search", "--onlyvisible"]
    if pid is not None:
        argv += ["--pid", str(pid)]
    if name is not None:
        argv += ["--name", name]
    if pid is None and name is None:
        argv += ["--name", ""]
    out = x_tool(*argv).stdout
    return [int(line) for line in out.split() if line.isdigit()]


def _xprop_text(window_id: int, prop: str) -> str | None:
    out = x_tool("xprop", "-id", str(window_id), "-notype", prop).stdout.strip()
    match = re.match(rf'^{re.escape(prop)} = "(.*)"$', out, re.S)
    if not match:
        return None
    return re.sub(r'\\(.)', r'\1', match.group(1))


class Window:
    def __init__(self, window_id: int):
        self.id = window_id

    def __repr__(self) -> str:
        return f"Window(0x{self.id:x})"

    def title(self) -> str | None:
        """The window's title as the desktop shows it (_NET_WM_NAME)."""
        return _xprop_text(self.id, "_NET_WM_NAME")

    def wm_name(self) -> str | None:
        """The ICCCM title (WM_NAME), for window managers that read only that."""
        return _xprop_text(self.id, "WM_NAME")

    def geometry(self) -> dict[str, int]:
        """xwininfo's view of the client window: absolute x, y, width, height."""
        out = x_tool("xwininfo", "-id", str(self.id)).stdout
        keys = {"Absolute upper-left X": "x", "Absolute upper-left Y": "y", "Width": "width",
                "Height": "height"}
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            if key in keys and value.strip().lstrip("-").isdigit():
                values[keys[key]] = int(value)
        return values

    def property_text(self, prop: str, format_spec: str | None = None) -> str:
        """xprop's text for one property (empty when the window does not have it)."""
        argv = ["xprop", "-id", str(self.id), "-notype"]
        if format_spec:
            argv += ["-f", prop, format_spec]
        out = x_tool(*argv, prop).stdout.strip()
        return "" if "not found" in out or "no such atom" in out else out

    def cardinals(self, prop: str) -> list[int]:
        """A 32-bit CARDINAL property as numbers (e.g. _NET_WM_ICON, _NET_FRAME_EXTENTS)."""
        _, _, values = self.property_text(prop, "32c").partition("=")
        return [int(v) for v in values.replace(",", " ").split() if v.isdigit()]

    def client_size(self) -> tuple[int, int]:
        g = self.geometry()
        return g.get("width", -1), g.get("height", -1)

    def is_visible(self) -> bool:
        out = x_tool("xwininfo", "-id", str(self.id)).stdout
        return "Map State: IsViewable" in out

    def focus(self) -> None:
        x_tool("xdotool", "windowfocus", "--sync", str(self.id))

    def move_mouse(self, x: int, y: int) -> None:
        x_tool("xdotool", "mousemove", "--window", str(self.id), str(x), str(y))

    def click(self, x: int | None = None, y: int | None = None, button: int = 1) -> None:
        """Clicks at client coordinates (default: the centre of the window).

        The pointer is moved next to the point and then onto it first: a click with no motion
        before it does not register."""
        if x is None or y is None:
            width, height = self.client_size()
            x, y = width // 2, height // 2
        self.move_mouse(x + 1, y + 1)
        self.move_mouse(x, y)
        time.sleep(0.1)
        x_tool("xdotool", "click", str(button))

    def key(self, keys: str) -> None:
        """Types a key chord; only a focused window receives it (call focus() first)."""
        x_tool("xdotool", "key", keys)

    def request_close(self) -> None:
        send_close_request(self.id)


class WaylandWindow:
    """The shell's window on the Wayland compositor, which tells no other client about it:
    found on screen by a test that knows what it shows."""

    def __repr__(self) -> str:
        return "WaylandWindow()"


# Every name of this module, the private ones too, for the modules built on it and for the
# package (`harness._spawn` and the like).
__all__ = [n for n in dict(globals()) if not n.startswith("__") and n != "annotations"]
