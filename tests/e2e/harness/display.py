"""The X display (Xvfb or the run's own), the Wayland compositors nested in it, and the X tools run on it."""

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

from .bus import *  # noqa: F401,F403

# --------------------------------------------------------------------------------------------
# X display


class XDisplay:
    """An X display for the tests: the run's shared Xvfb, or one of our own."""

    def __init__(self, name: str, xauthority: str, proc: subprocess.Popen | None = None,
                 tmp: tempfile.TemporaryDirectory | None = None):
        self.name = name
        self.xauthority = xauthority
        self._proc = proc
        self._tmp = tmp

    @classmethod
    def start(cls, screen: str = "1920x1080x24") -> "XDisplay":
        tmp = tempfile.TemporaryDirectory(prefix="lumora-e2e-x-")
        auth = os.path.join(tmp.name, "Xauthority")
        cookie = secrets.token_hex(16)
        Path(auth).touch(mode=0o600)
        # The server loads every cookie in the file whatever display it names; the display
        # number is only known once Xvfb has picked one, so the clients' entry comes after.
        subprocess.run(["xauth", "-q", "-f", auth, "add", ":0", "MIT-MAGIC-COOKIE-1", cookie],
                       check=True)
        read_fd, write_fd = os.pipe()
        proc = _spawn(["Xvfb", "-displayfd", str(write_fd), "-auth", auth, "-screen", "0", screen,
                       "-nolisten", "tcp", "-noreset"],
                      pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            _kill_group(proc)
            raise HarnessError("Xvfb did not start")
        name = f":{number.strip().decode()}"
        subprocess.run(["xauth", "-q", "-f", auth, "add", name, "MIT-MAGIC-COOKIE-1", cookie],
                       check=True)
        return cls(name, auth, proc, tmp)

    def env(self) -> dict[str, str]:
        return {"DISPLAY": self.name, "XAUTHORITY": self.xauthority}

    def shell_env(self) -> dict[str, str]:
        """What the shell's environment gets to show its window here."""
        return {**self.env(), "GDK_BACKEND": "x11"}

    size = (1920, 1080)  # the screen the test displays are started with

    def move_pointer(self, x: int, y: int) -> None:
        """Moves the pointer to (x, y) on the screen."""
        x_tool("xdotool", "mousemove", str(x), str(y))

    wayland = False

    def stop(self) -> None:
        if self._proc:
            _kill_group(self._proc)
            self._proc = None
        if self._tmp:
            self._tmp.cleanup()
            self._tmp = None


_display: XDisplay | None = None


def shared_display() -> XDisplay:
    """The display of this run: scripts/with-test-services' one, or one started on first use."""
    global _display
    if _display is None:
        if os.environ.get("LUMORA_E2E_SERVICES") == "1" and os.environ.get("DISPLAY"):
            _display = XDisplay(os.environ["DISPLAY"], os.environ.get("XAUTHORITY", ""))
        else:
            _display = XDisplay.start()
    # Xlib, xdotool and friends in this process talk to the test display only.
    os.environ.update(_display.env())
    return _display


def _stop_shared_display() -> None:
    global _display
    _stop_wayland_display()
    if _display is not None:
        _display.stop()
        _display = None


# --------------------------------------------------------------------------------------------
# Wayland display


_WESTON_INI = """[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff303030
locking=false
[input-method]
path=
"""


class WaylandDisplay:
    """A Wayland compositor for the tests: weston's X11 back end, its one output a window
    that covers the run's X display.

    Nested in X rather than headless, because that gives the compositor a seat: xdotool's
    pointer on the X display is the compositor's pointer, and the X display's screenshots
    show the compositor's output. weston places a new window where it likes, so a test finds
    the shell's window on screen by what it shows, not by a position."""

    wayland = True

    def __init__(self, socket_path: str, x_display: XDisplay, proc: subprocess.Popen,
                 tmp: tempfile.TemporaryDirectory, size: tuple[int, int]):
        self.socket = socket_path
        self.size = size
        self.x_display = x_display
        self._proc = proc
        self._tmp = tmp

    # The output leaves a strip of the X screen free at the right and the bottom: the
    # compositor takes pointer input only after the pointer has come into its window, and
    # the pointer starts inside it.
    OUTPUT = (1904, 1064)

    @classmethod
    def start(cls, x_display: XDisplay, size: tuple[int, int] = OUTPUT) -> "WaylandDisplay":
        tmp = tempfile.TemporaryDirectory(prefix="lumora-e2e-wayland-")
        root = Path(tmp.name)
        runtime = root / "runtime"
        runtime.mkdir(mode=0o700)
        (root / "weston.ini").write_text(_WESTON_INI)
        log = open(root / "weston.log", "wb")
        # --debug: the screenshooter protocol for any client, not only weston's own.
        proc = _spawn(["weston", "--backend=x11-backend.so", "--use-pixman",
                       f"--width={size[0]}", f"--height={size[1]}", "--socket=wayland-e2e",
                       f"--config={root / 'weston.ini'}", "--debug"],
                      env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                           "XDG_RUNTIME_DIR": str(runtime), "HOME": str(root),
                           **x_display.env()},
                      stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        socket_path = str(runtime / "wayland-e2e")
        display = cls(socket_path, x_display, proc, tmp, size)

        def ready() -> bool:
            if proc.poll() is not None:
                raise HarnessError("weston ended at start: " + display.log()[-3000:])
            return os.path.exists(socket_path) and "launching" in display.log()

        try:
            wait_for(ready, what="the Wayland compositor")
        except BaseException:
            display.stop()
            raise
        # Out of the compositor's window, so that the next move comes into it.
        x_tool("xdotool", "mousemove", str(size[0] + 8), str(size[1] + 8))
        return display

    def log(self) -> str:
        if self._tmp is None:
            return ""
        path = Path(self._tmp.name) / "weston.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def env(self) -> dict[str, str]:
        # The tools that drive the pointer and take screenshots talk to the X display below.
        return self.x_display.env()

    def shell_env(self) -> dict[str, str]:
        # An absolute socket path: the shell's XDG_RUNTIME_DIR is its own sandbox's.
        return {"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland"}

    def move_pointer(self, x: int, y: int) -> None:
        """Moves the pointer to (x, y) on the compositor's output."""
        x_tool("xdotool", "mousemove", str(x), str(y))

    def stop(self) -> None:
        if self._proc:
            _kill_group(self._proc)
            self._proc = None
        if self._tmp:
            self._tmp.cleanup()
            self._tmp = None


class MutterDisplay(WaylandDisplay):
    """GNOME's compositor, headless, with one virtual monitor: no seat (no pointer), and no
    screenshots a test could take. It wants a session bus, so it gets one of its own."""

    @classmethod
    def start(cls, x_display: XDisplay,
              size: tuple[int, int] = (1920, 1080)) -> "MutterDisplay":
        tmp = tempfile.TemporaryDirectory(prefix="lumora-e2e-mutter-")
        root = Path(tmp.name)
        runtime = root / "runtime"
        runtime.mkdir(mode=0o700)
        bus = SessionBus(root)
        log = open(root / "weston.log", "wb")
        proc = _spawn(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                       f"{size[0]}x{size[1]}", "--wayland-display", "wayland-e2e"],
                      env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                           "XDG_RUNTIME_DIR": str(runtime), "HOME": str(root),
                           "DBUS_SESSION_BUS_ADDRESS": bus.address,
                           "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1"},
                      stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        display = cls(str(runtime / "wayland-e2e"), x_display, proc, tmp, size)
        display._bus = bus

        def ready() -> bool:
            if proc.poll() is not None:
                raise HarnessError("mutter ended at start: " + display.log()[-3000:])
            return os.path.exists(display.socket) and "Using Wayland display" in display.log()

        try:
            wait_for(ready, what="mutter")
        except BaseException:
            display.stop()
            raise
        return display

    def move_pointer(self, x: int, y: int) -> None:
        raise HarnessError("headless mutter has no pointer a test can move")

    def stop(self) -> None:
        super().stop()
        bus = getattr(self, "_bus", None)
        if bus is not None:
            bus.stop()
            self._bus = None


# The compositors of this test file by kind ("weston", "mutter").
_wayland: dict[str, WaylandDisplay] = {}
_COMPOSITORS = {"weston": WaylandDisplay, "mutter": MutterDisplay}


def shared_wayland_display(kind: str = "weston") -> WaylandDisplay:
    """The compositor of this test file of that kind, started on first use and kept until the
    file ends."""
    display = _wayland.get(kind)
    if display is not None and display._proc is not None and display._proc.poll() is not None:
        display.stop()  # it died under an earlier test: a fresh one for the next
        display = None
    if display is None:
        display = _wayland[kind] = _COMPOSITORS[kind].start(shared_display())
    return display


def _stop_wayland_display() -> None:
    for display in _wayland.values():
        display.stop()
    _wayland.clear()


def x_tool(*argv: str, check: bool = False) -> subprocess.CompletedProcess:
    return subprocess.run(argv, capture_output=True, text=True, check=check,
                          env={**os.environ, **shared_display().env()}, timeout=TIMEOUT)


_x_tool = x_tool  # the earlier name; tests already use it


# Every name of this module, the private ones too, for the modules built on it and for the
# package (`harness._spawn` and the like).
__all__ = [n for n in dict(globals()) if not n.startswith("__") and n != "annotations"]
