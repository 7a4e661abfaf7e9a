"""End-to-end test harness for lumora-desktop.

The tests in this folder run the real binary in a real X window against a local test site.
Everything a test needs is set up per test by `ShellTestCase` and torn down afterwards, so
nothing outlives a test. Python 3 standard library only.

What a test gets
----------------
* An X display: Xvfb on a free display number with a private authorisation cookie. When the
  tests run under scripts/with-test-services (LUMORA_E2E_SERVICES=1 in the environment), its
  display is reused; otherwise the first test of a file starts one for the whole file.
* Or a Wayland compositor, for a test class with `wayland = True`: weston's X11 back end
  nested in that X display (one per test file, kept from its first use to the file's end; see
  WaylandDisplay); `wayland = "mutter"` gives headless mutter instead (no pointer, no
  screenshots). The shell then runs with GDK_BACKEND=wayland; `shell.wait_window()` cannot
  see its window (no client sees another's) and returns at once; the pointer is driven with
  `self.display.move_pointer(x, y)` and xdotool's clicks, and `harness.screenshot` shows the
  compositor's output.
* A private D-Bus session bus for each test (its own dbus-daemon, no system service files, so
  nothing is activated behind the test's back). `self.bus.service_dir` is the bus's service
  directory: a test may drop a `.service` file there before starting the shell.
* A temporary HOME with XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR
  inside it (`self.sandbox`). The shell's data directory is `self.sandbox.data_dir`.
* Fake desktop launchers first on PATH: xdg-open, gio, gnome-open, kde-open and powershell.exe
  append one JSON line per call to a record file and exit 0. Read them with
  `self.sandbox.launches()`: a list of {"program": "xdg-open", "args": [...]}; wait for one
  with `self.sandbox.wait_launches(n)`.
* The test site (`self.site`): http://localhost:3000 (the trusted development origin) serving
  tests/e2e/site/ with `Cache-Control: no-store`. The same server answers as
  http://127.0.0.1:3000, which the navigation policy treats as another site (it compares hosts
  only): `self.site.other_url(path)`. Pages include /e2e.js and call
  `e2e.report({page: "...", ...})`, which POSTs JSON to /report (location, frame flag and the
  page's own fields). The test waits for them with `self.site.expect_report(page="x")`,
  which returns the earliest matching report not yet returned (so a second call for the same
  page waits for the page's next load).
  `self.site.requests(path=..., host=...)` lists what the server was asked for, and
  `self.site.add_page(path, html)` serves a generated page from memory, and
  `self.site.listen_extra_port()` serves the same site on one more port (a free one, or the
  one given: another origin on the same host).
  /nav/link.html?to=URL is a page whose one link, covering the whole window, goes to URL.

Bridge calls as a table
-----------------------
    self.assert_calls([
        ({"cmd": "plugin:app|version"}, harness.ok("0.1.2")),
        ({"cmd": "plugin:window|set_title", "payload": {"title": "x"}},
         harness.error("Command plugin:window|set_title not allowed by ACL")),
    ], transports=("scheme", "message"))
starts a shell on the call page (site/bridge/calls.html), which makes each call in turn,
over each transport given (else the call's own "transport", default "scheme"; "message" is
forced the way a page meets it, by a failed scheme request), and checks every result:
harness.ok(value), harness.error(text), harness.NO_REPLY (nothing within the call's
"timeout", 3000 ms), or a predicate on the result. A call may carry "options" too.
`origin=` puts the page on another origin the test site serves, and `env=` changes the
shell's environment as start_shell does. `self.run_calls(calls)`
returns the results instead; `self.site.call_page(calls)` gives the page's path for a shell
started some other way, and `self.site.expect_calls(path)` its results.

Starting the shell
------------------
    shell = self.start_shell("/nav/home.html")        # LUMORA_DESKTOP_URL=http://localhost:3000/nav/home.html
    shell = self.start_shell(url="")                   # any literal value
    shell = self.start_shell(None)                     # LUMORA_DESKTOP_URL unset
    shell = self.start_shell("/x.html", env={"GDK_SCALE": "2"})   # None as a value removes a variable
    shell = self.start_shell("/x.html", wrapper=["sh", "-c", 'exec "$@"', "sh"])  # runs before the shell, execs it
    window = shell.wait_window()                        # the visible X window of that process
    window.title(), window.client_size()                # _NET_WM_NAME, (width, height)
    window.property_text("WM_NORMAL_HINTS"), window.cardinals("_NET_WM_ICON")   # via xprop
    window.click(640, 400)                              # mouse move, then click, in client coordinates
    window.focus(); window.key("ctrl+shift+k")         # keys reach the window only when focused
    window.request_close()                              # WM_DELETE_WINDOW, as a window manager sends it
    status = shell.wait_exit()                          # exit status; shell.stderr / shell.stdout
    shell.stop()                                        # kill its process group now
    self.start_window_manager()                         # openbox, for maximise and the like
    watcher = harness.MapWatcher(); ...; watcher.poll() # every window mapped meanwhile
    harness.x_tool("xdotool", ...), harness.screenshot(path)

The shell runs in a clean environment (no proxies, no Wayland, no accessibility bus, GSettings
in memory) in its own process group; the group is killed when the test ends, whatever happened.
Its web processes run in the engine's bubblewrap sandbox, two processes below it
(`shell.web_processes()`); where bubblewrap works, a shell that starts without the sandbox
fails its test unless the test sets `shell.sandbox_expected = False`.

Waits are polls with generous timeouts (`TIMEOUT`, scaled by LUMORA_E2E_TIMEOUT_SCALE): the
machine is shared and noisy. Never assert on how long something took.

Diagnostics: each test writes the shell's output, the launch records, the reports and a
screenshot of the display into LUMORA_E2E_ARTIFACTS/<test id>/ (default: a temporary folder
that is kept only when the test failed); the path is printed on failure.

Adding a test file: tests/e2e/test_<topic>.py with classes deriving from `ShellTestCase`, ending
in `if __name__ == "__main__": harness.main()` (tests/e2e/hostile/test_<topic>.py become
e2e.hostile.test_<topic>; hostile/hostile.py has their hand-made request page). CMake registers each file as one CTest test
(label e2e, locked on the display and port 3000). Run one: `ctest --test-dir build -R e2e.test_window`
or `python3 tests/e2e/test_window.py -v MainWindow.test_title_and_client_size`.

Manual use: `python3 tests/e2e/harness.py site` serves the test site and prints the reports.
"""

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

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("LUMORA_SOURCE_DIR", HERE.parent.parent))
SITE_DIR = HERE / "site"
SITE_PORT = 3000
SITE_HOST = "localhost"
OTHER_HOST = "127.0.0.1"
SITE_ORIGIN = f"http://{SITE_HOST}:{SITE_PORT}"
APP_IDENTIFIER = "com.zoduviredez.desktop"
FAKE_LAUNCHERS = ("xdg-open", "gio", "gnome-open", "kde-open", "powershell.exe")

TIMEOUT = 60.0 * float(os.environ.get("LUMORA_E2E_TIMEOUT_SCALE", "1"))
POLL = 0.1
PORT_WAIT = 600.0 * float(os.environ.get("LUMORA_E2E_TIMEOUT_SCALE", "1"))


def ok(value: Any) -> dict[str, Any]:
    """The result of a call answered with `value` (see TestSite.call_page)."""
    return {"ok": True, "value": value}


def error(text: Any) -> dict[str, Any]:
    """The result of a call refused with `text`."""
    return {"ok": False, "error": text}


NO_REPLY = {"noReply": True}  # the result of a call that got no answer in time


class HarnessError(AssertionError):
    """A wait ran out or a service did not start; an AssertionError so it reads as a failure."""


def wait_for(predicate: Callable[[], Any], timeout: float = TIMEOUT, what: str = "condition",
             diagnostics: Callable[[], str] | None = None) -> Any:
    """Polls `predicate` until it returns something truthy, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            extra = f"\n{diagnostics()}" if diagnostics else ""
            raise HarnessError(f"timed out after {timeout:.0f}s waiting for {what}{extra}")
        time.sleep(POLL)


def binary_path() -> Path:
    configured = os.environ.get("LUMORA_DESKTOP_BIN")
    path = Path(configured) if configured else SOURCE_DIR / "build" / "lumora-desktop"
    if not os.access(path, os.X_OK):
        raise HarnessError(f"no executable shell at {path} (set LUMORA_DESKTOP_BIN)")
    return path


_SETPRIV = shutil.which("setpriv") or "/usr/bin/setpriv"


def _spawn(argv: list[str], **kwargs: Any) -> subprocess.Popen:
    """Starts a helper in its own process group that dies with this process.

    setpriv sets the parent-death signal before exec; preexec_fn would do the same but is not
    safe here, since the test site's server threads are running."""
    program = shutil.which(argv[0]) or argv[0]
    return subprocess.Popen([_SETPRIV, "--pdeathsig", "KILL", "--", program, *argv[1:]],
                            start_new_session=True, **kwargs)


def _kill_group(proc: subprocess.Popen, grace: float = 5.0) -> None:
    """Ends a process and everything left in its process group."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        pass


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


def x_tool(*argv: str, check: bool = False) -> subprocess.CompletedProcess:
    return subprocess.run(argv, capture_output=True, text=True, check=check,
                          env={**os.environ, **shared_display().env()}, timeout=TIMEOUT)


_x_tool = x_tool  # the earlier name; tests already use it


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


# --------------------------------------------------------------------------------------------
# D-Bus


_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{service_dir}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A private session bus with only the services a test puts in `service_dir`."""

    def __init__(self, root: Path):
        self.dir = root / "bus"
        self.service_dir = self.dir / "services"
        self.service_dir.mkdir(parents=True)
        config = self.dir / "session.conf"
        config.write_text(_BUS_CONFIG.format(dir=self.dir, service_dir=self.service_dir))
        self._proc = _spawn(["dbus-daemon", f"--config-file={config}", "--nofork",
                             "--nopidfile", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self._proc.stdout.readline().strip() if self._proc.stdout else ""
        if not line:
            _kill_group(self._proc)
            raise HarnessError("dbus-daemon did not start")
        self.address = line

    def stop(self) -> None:
        _kill_group(self._proc)
        if self._proc.stdout:
            self._proc.stdout.close()


# --------------------------------------------------------------------------------------------
# Temporary home and fake launchers


_FAKE_LAUNCHER = """#!{python}
# Fake desktop launcher for the end-to-end tests: records its arguments and succeeds.
import json, os, sys
def target(fd):
    try:
        return os.readlink(f"/proc/self/fd/{{fd}}")
    except OSError:
        return None
record = {{"program": os.path.basename(sys.argv[0]), "args": sys.argv[1:],
          "session_leader": os.getsid(0) == os.getpid(), "stdio": [target(fd) for fd in (0, 1, 2)]}}
line = json.dumps(record) + "\\n"
fd = os.open({record!r}, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
os.write(fd, line.encode())
os.close(fd)
"""


class Sandbox:
    """A temporary HOME with XDG directories, fake launchers and their record file."""

    def __init__(self, root: Path, fakes: tuple[str, ...] = FAKE_LAUNCHERS):
        self.root = root
        self.home = root / "home"
        self.data_home = self.home / ".local" / "share"
        self.config_home = self.home / ".config"
        self.cache_home = self.home / ".cache"
        self.runtime_dir = self.home / ".runtime"
        for d in (self.data_home, self.config_home, self.cache_home):
            d.mkdir(parents=True)
        self.runtime_dir.mkdir(mode=0o700)
        self.bin_dir = root / "bin"
        self.bin_dir.mkdir()
        self.record = root / "launches.jsonl"
        self.install_fakes(fakes)

    @property
    def data_dir(self) -> Path:
        """The shell's web-view data directory under this home."""
        return self.data_home / APP_IDENTIFIER

    def install_fakes(self, names: tuple[str, ...] | list[str]) -> None:
        for name in names:
            path = self.bin_dir / name
            path.write_text(_FAKE_LAUNCHER.format(python=sys.executable, record=str(self.record)))
            path.chmod(0o755)

    def remove_fakes(self, names: tuple[str, ...] | list[str]) -> None:
        for name in names:
            (self.bin_dir / name).unlink(missing_ok=True)

    def launches(self, detail: bool = False) -> list[dict[str, Any]]:
        """Each call of a fake launcher: {"program", "args"}; with `detail`, also whether it
        ran as a session leader and where its standard input, output and error pointed."""
        if not self.record.exists():
            return []
        result = []
        for line in self.record.read_text().splitlines():
            try:
                record = json.loads(line)
            except ValueError:
                record = {"unparsable": line}
            if not detail and "program" in record:
                record = {"program": record["program"], "args": record["args"]}
            result.append(record)
        return result

    def wait_launches(self, count: int = 1, timeout: float = TIMEOUT) -> list[dict[str, Any]]:
        return wait_for(lambda: len(self.launches()) >= count and self.launches(), timeout,
                        f"{count} launch(es) of a fake desktop launcher",
                        lambda: f"recorded: {self.launches()}")


# --------------------------------------------------------------------------------------------
# Test site


class _Report(dict):
    """A page's report: its JSON body, plus `_seq`, `_host` and `_path` of the request."""


class QuietServer(http.server.ThreadingHTTPServer):
    """A threading HTTP server that keeps quiet about connections its client dropped."""

    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request: Any, client_address: Any) -> None:
        # A shell stopped by its test drops its connections; that is not worth a traceback.
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


class TestSite:
    """The local site on port 3000 (IPv4 and IPv6 loopback) with its /report endpoint."""

    def __init__(self, root: Path = SITE_DIR, port: int = SITE_PORT):
        self.root = root
        self.port = port
        self._lock = threading.Condition()
        self._reports: list[_Report] = []
        self._requests: list[dict[str, str]] = []
        self._pages: dict[str, tuple[bytes, str, dict[str, str]]] = {}
        self._consumed: set[int] = set()
        self._call_lists: list[str] = []
        self._servers: list[http.server.ThreadingHTTPServer] = []
        self._listen(port)

    def _listen(self, port: int) -> int:
        """Serves on IPv4 and (when there is one) IPv6 loopback; port 0 picks a free port.

        A port in use is waited for: CTest's resource lock orders the tests of one run, but
        another run on the same machine may hold the port for a while."""
        handler = self._handler_class()
        families = [(socket.AF_INET, "127.0.0.1")]
        if socket.has_ipv6:
            families.append((socket.AF_INET6, "::1"))
        deadline = time.monotonic() + PORT_WAIT
        noted = False
        while True:
            bound: list[http.server.ThreadingHTTPServer] = []
            busy = None
            chosen = port
            for family, address in families:
                server_class = type("Server", (QuietServer,), {"address_family": family})
                try:
                    server = server_class((address, chosen), handler)
                except OSError as error:
                    if error.errno == errno.EADDRINUSE:
                        busy = f"{address}:{chosen}"
                        break
                    if family == socket.AF_INET6:
                        continue  # no IPv6 loopback here: IPv4 is enough
                    busy = None
                    for other in bound:
                        other.server_close()
                    raise HarnessError(f"cannot serve the test site on {address}:{chosen}: "
                                       f"{error}")
                chosen = server.server_address[1]
                bound.append(server)
            if busy is None:
                break
            for other in bound:
                other.server_close()
            if port == 0:
                continue  # the free port picked for IPv4 is taken on IPv6: pick another
            if time.monotonic() >= deadline:
                raise HarnessError(f"port {port} stayed in use for {PORT_WAIT:.0f}s ({busy})")
            if not noted:
                sys.stderr.write(f"[e2e] {busy} is in use (another test run?); waiting\n")
                noted = True
            time.sleep(0.5)
        for server in bound:
            self._servers.append(server)
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return chosen

    def listen_extra_port(self, port: int = 0) -> int:
        """Serves the same site on one more port (the same host, another origin): `port`, or a
        free one when 0. Returns the port."""
        return self._listen(port)

    def url(self, path: str = "/") -> str:
        return f"http://{SITE_HOST}:{self.port}{path}"

    def other_url(self, path: str = "/") -> str:
        """The same server under another host: another site for the navigation policy."""
        return f"http://{OTHER_HOST}:{self.port}{path}"

    def add_page(self, path: str, body: str | bytes, content_type: str = "text/html; charset=utf-8",
                 headers: dict[str, str] | None = None) -> None:
        data = body.encode() if isinstance(body, str) else body
        with self._lock:
            self._pages[path] = (data, content_type, dict(headers or {}))

    def call_page(self, calls: list[dict[str, Any]]) -> str:
        """Serves `calls` as a JSON file and returns the path (with query) of the page that
        makes them: site/bridge/calls.html, which describes a call and its result."""
        with self._lock:
            name = f"/calls/{len(self._call_lists)}.json"
            self._call_lists.append(name)
        self.add_page(name, json.dumps(calls), "application/json")
        return "/bridge/calls.html?calls=" + urllib.parse.quote(name, safe="/")

    def expect_calls(self, page: str, timeout: float = TIMEOUT) -> list[dict[str, Any]]:
        """Waits for the call page `page` (as call_page() returned it) to report, and returns
        one result per call, in the list's order."""
        name = urllib.parse.parse_qs(urllib.parse.urlsplit(page).query)["calls"][0]
        report = self.expect_report(timeout, page="calls", calls=name)
        if report.get("noBridge"):
            raise HarnessError(f"the call page found no bridge at {report.get('href')}")
        return report["results"]

    def reports(self, **match: Any) -> list[_Report]:
        with self._lock:
            return [r for r in self._reports if _matches(r, match)]

    def requests(self, path: str | None = None, host: str | None = None) -> list[dict[str, str]]:
        """Requests the server saw: method, host (the Host header), path (with query)."""
        with self._lock:
            return [r for r in self._requests
                    if (path is None or urllib.parse.urlsplit(r["path"]).path == path)
                    and (host is None or r["host"].rsplit(":", 1)[0] == host)]

    def expect_report(self, timeout: float = TIMEOUT, shell: "Shell | None" = None,
                      **match: Any) -> _Report:
        """Waits for the earliest report not yet returned whose fields equal `match`.

        Each report is returned once, so waiting for a page twice waits for two loads of it.
        Reports of different pages are not ordered against each other (a frame's load ends
        before its parent's, and each report travels on its own connection). With `shell`, a
        long wait gives up as soon as that shell has exited: no report can come any more."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for report in self._reports:
                    if report["_seq"] not in self._consumed and _matches(report, match):
                        self._consumed.add(report["_seq"])
                        return report
                remaining = deadline - time.monotonic()
                if shell is not None and not shell.running():
                    raise HarnessError(f"the shell exited while waiting for a report "
                                       f"matching {match}")
                if remaining <= 0:
                    unread = [dict(r) for r in self._reports if r["_seq"] not in self._consumed]
                    raise HarnessError(f"timed out after {timeout:.0f}s waiting for a report "
                                       f"matching {match}; unread reports: {unread}")
                self._lock.wait(min(remaining, 1.0))

    def stop(self) -> None:
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []

    def _add_report(self, host: str, path: str, body: bytes) -> None:
        try:
            data = json.loads(body.decode("utf-8"))
        except ValueError:
            data = {"unparsable": body.decode("utf-8", "replace")}
        if not isinstance(data, dict):
            data = {"value": data}
        with self._lock:
            report = _Report(data)
            report.update(_seq=len(self._reports), _host=host, _path=path)
            self._reports.append(report)
            self._lock.notify_all()

    def _handler_class(self) -> type:
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def __init__(self, *args: Any, **kwargs: Any) -> None:
                super().__init__(*args, directory=str(site.root), **kwargs)

            def log_message(self, format: str, *args: Any) -> None:
                pass

            def _note(self) -> None:
                with site._lock:
                    site._requests.append({"method": self.command, "path": self.path,
                                           "host": self.headers.get("Host", "")})

            def end_headers(self) -> None:
                self.send_header("Cache-Control", "no-store")
                self.send_header("Access-Control-Allow-Origin", "*")
                super().end_headers()

            def do_OPTIONS(self) -> None:
                self._note()
                self.send_response(204)
                self.send_header("Access-Control-Allow-Methods", "GET, POST")
                self.send_header("Access-Control-Allow-Headers", "Content-Type")
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self) -> None:
                self._note()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length > 0 else b""
                if urllib.parse.urlsplit(self.path).path != "/report":
                    self.send_error(404)
                    return
                site._add_report(self.headers.get("Host", ""), self.path, body)
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_GET(self) -> None:
                self._note()
                path = urllib.parse.urlsplit(self.path).path
                with site._lock:
                    page = site._pages.get(path)
                if page is None:
                    super().do_GET()
                    return
                data, content_type, headers = page
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                for key, value in headers.items():
                    self.send_header(key, value)
                self.end_headers()
                self.wfile.write(data)

            def do_HEAD(self) -> None:
                self._note()
                super().do_HEAD()

        return Handler


def _matches(report: dict[str, Any], match: dict[str, Any]) -> bool:
    return all(report.get(key) == value for key, value in match.items())


# --------------------------------------------------------------------------------------------
# The shell process


class Shell:
    """One lumora-desktop process in its own process group, with captured output."""

    def __init__(self, argv: list[str], env: dict[str, str], log_dir: Path,
                 wayland: bool = False):
        self.log_dir = log_dir
        self.wayland = wayland
        # Where bubblewrap works, a shell that starts without the engine's sandbox fails its
        # test, unless the test hid bubblewrap from it on purpose.
        self.sandbox_expected = True
        self._stdout_path = log_dir / "stdout.txt"
        self._stderr_path = log_dir / "stderr.txt"
        with open(self._stdout_path, "wb") as out, open(self._stderr_path, "wb") as err:
            # Started in its own folder, so a relative path it writes to stays in the sandbox.
            self.proc = _spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                               cwd=log_dir)
        self.pid = self.proc.pid

    # setpriv replaces itself with the shell, so self.pid is the shell's own pid.

    @property
    def stdout(self) -> str:
        return self._stdout_path.read_text(errors="replace")

    @property
    def stderr(self) -> str:
        return self._stderr_path.read_text(errors="replace")

    def running(self) -> bool:
        return self.proc.poll() is None

    def invoke_key(self, timeout: float = TIMEOUT) -> str:
        """The launch's invoke key."""
        return self.invoke_keys(timeout)[0]

    def invoke_keys(self, timeout: float = TIMEOUT) -> tuple[str, str]:
        """The launch's invoke key and the key every other document gets, read out of the
        shell's memory: no page can learn them, by design, yet the hand-made requests of the
        hostile tests need them. They are found in the invoke script's text, which the engine
        keeps for every new document."""
        pattern = re.compile(
            rb'\.includes\(self\.origin\)\s*\?\s*"([^"\\]{20})"\s*:\s*"([^"\\]{20})"')
        deadline = time.monotonic() + timeout
        while True:
            regions = []
            with open(f"/proc/{self.pid}/maps") as maps:
                for line in maps:
                    fields = line.split()
                    start, end = (int(part, 16) for part in fields[0].split("-"))
                    # Writable, private regions of a sane size: the heaps, not the shadow
                    # memory a sanitizer reserves.
                    if fields[1].startswith("rw") and end - start <= 1 << 29:
                        regions.append((start, end))
            with open(f"/proc/{self.pid}/mem", "rb", 0) as mem:
                for start, end in regions:
                    try:
                        mem.seek(start)
                        data = mem.read(end - start)
                    except (OSError, ValueError, OverflowError):
                        continue
                    found = pattern.search(data)
                    if found:
                        return found.group(1).decode(), found.group(2).decode()
            if time.monotonic() > deadline:
                raise HarnessError("the invoke key was not found in the shell's memory")
            time.sleep(POLL)

    def diagnostics(self) -> str:
        status = self.proc.poll()
        state = "running" if status is None else f"exited with status {status}"
        return f"shell {self.pid} {state}; stderr:\n{self.stderr[-4000:]}"

    def windows(self) -> list[Window]:
        return [Window(w) for w in visible_windows(pid=self.pid)]

    def children(self, name_prefix: str = "") -> list[int]:
        """Pids of the shell's direct child processes whose name starts with `name_prefix`
        (the engine's helpers are "WebKitWebProces" and "WebKitNetworkPr", cut to 15)."""
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                status = (entry / "status").read_text()
            except OSError:
                continue
            fields = dict(line.split(":\t", 1) for line in status.splitlines() if ":\t" in line)
            if (fields.get("PPid", "").strip() == str(self.pid)
                    and fields.get("Name", "").strip().startswith(name_prefix)):
                found.append(int(entry.name))
        return found

    def descendants(self, name_prefix: str = "") -> list[int]:
        """Pids of every process below the shell whose name starts with `name_prefix`: the
        engine's sandboxed web processes run two bubblewrap processes down."""
        parents: dict[int, int] = {}
        names: dict[int, str] = {}
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                status = (entry / "status").read_text()
            except OSError:
                continue
            fields = dict(line.split(":\t", 1) for line in status.splitlines() if ":\t" in line)
            parents[int(entry.name)] = int(fields.get("PPid", "0").strip() or 0)
            names[int(entry.name)] = fields.get("Name", "").strip()
        found = []
        for pid, name in names.items():
            if not name.startswith(name_prefix):
                continue
            ancestor, seen = parents.get(pid, 0), 0
            while ancestor > 1 and ancestor != self.pid and seen < 64:
                ancestor, seen = parents.get(ancestor, 0), seen + 1
            if ancestor == self.pid:
                found.append(pid)
        return sorted(found)

    def web_processes(self) -> list[int]:
        """The engine's web processes of this shell, sandboxed or not."""
        return self.descendants("WebKitWebProces")

    def wait_window(self, timeout: float = TIMEOUT) -> "Window | WaylandWindow":
        """Waits for the process's visible window; fails at once if the process ends first.

        On Wayland no client can see another's windows: this returns at once while the shell
        runs, and the test waits for what the page reports instead."""
        if self.wayland:
            if not self.running():
                raise HarnessError(f"the shell ended before showing a window: "
                                   f"{self.diagnostics()}")
            return WaylandWindow()

        def found() -> Window | None:
            windows = self.windows()
            if windows:
                return windows[0]
            if not self.running():
                raise HarnessError(f"the shell ended before showing a window: "
                                   f"{self.diagnostics()}")
            return None
        return wait_for(found, timeout, "the shell's window", self.diagnostics)

    def wait_exit(self, timeout: float = TIMEOUT) -> int:
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the shell did not exit within {timeout:.0f}s: "
                               f"{self.diagnostics()}") from None

    def stop(self) -> None:
        _kill_group(self.proc)

    def sanitized(self) -> bool:
        """Whether the running shell is a sanitized build (it has the sanitizer runtime)."""
        try:
            return "/libasan.so" in Path(f"/proc/{self.pid}/maps").read_text()
        except OSError:
            return False

    def close_for_leak_check(self, timeout: float = 15.0) -> None:
        """Closes the windows of a sanitized shell still running and gives it `timeout`
        seconds to end, so that its leak check at exit runs; a page that holds the close
        keeps it running, and the test's end stops it as any other."""
        if not self.running() or not self.sanitized():
            return
        for window in self.windows():
            window.request_close()
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pass


# --------------------------------------------------------------------------------------------
# Test case


def _clean_env(display: "XDisplay | WaylandDisplay", bus: SessionBus, sandbox: Sandbox,
               system_path: bool) -> dict[str, str]:
    path = [str(sandbox.bin_dir)]
    if system_path:
        path.append(os.environ.get("PATH", "/usr/bin:/bin"))
    return {
        **display.shell_env(),
        "DBUS_SESSION_BUS_ADDRESS": bus.address,
        "HOME": str(sandbox.home),
        "XDG_DATA_HOME": str(sandbox.data_home),
        "XDG_CONFIG_HOME": str(sandbox.config_home),
        "XDG_CACHE_HOME": str(sandbox.cache_home),
        "XDG_RUNTIME_DIR": str(sandbox.runtime_dir),
        "PATH": os.pathsep.join(path),
        "USER": os.environ.get("USER", "tester"),
        "LOGNAME": os.environ.get("LOGNAME", os.environ.get("USER", "tester")),
        "LANG": "C.UTF-8",
        # Keep GLib from reaching for an accessibility bus or a settings daemon.
        "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none",
        "GSETTINGS_BACKEND": "memory",
    }


# The sanitizers' options for the programs a test starts, in effect in a sanitized build
# (LUMORA_SANITIZE) and ignored by any other; values in the test's own environment go after
# these, so they win. Reports go to files in the program's log folder, not to its standard
# error (which tests compare): `sanitizer_reports` finds them at the end of the test.
SANITIZER_OPTIONS = {
    # Returns of the addresses of locals, and statics used before they are made. The
    # libraries have no frame pointers: the slow unwinder gives an allocation its whole
    # stack, which the suppressions match and a leak of ours shows our frames in.
    "ASAN_OPTIONS": "detect_stack_use_after_return=1:check_initialization_order=1"
                    ":strict_init_order=1:fast_unwind_on_malloc=0",
    # Without the count of suppressed leaks, which would make a report file of its own.
    "LSAN_OPTIONS": f"suppressions={SOURCE_DIR / 'tests' / 'sanitizers' / 'lsan.supp'}"
                    ":print_suppressions=0",
    "UBSAN_OPTIONS": "print_stacktrace=1"
                     f":suppressions={SOURCE_DIR / 'tests' / 'sanitizers' / 'ubsan.supp'}",
}


def sanitizer_env(log_dir: Path) -> dict[str, str]:
    """The sanitizer options for a program whose reports go to `log_dir`/sanitizer.<pid>."""
    env = {}
    for name, value in SANITIZER_OPTIONS.items():
        env[name] = ":".join(part for part in (value, os.environ.get(name)) if part)
    env["ASAN_OPTIONS"] += f":log_path={log_dir / 'sanitizer'}"
    return env


def sanitizer_reports(log_dir: Path) -> list[Path]:
    """The sanitizer reports programs started with `sanitizer_env(log_dir)` wrote."""
    return sorted(log_dir.glob("sanitizer.*"))


# UndefinedBehaviorSanitizer beside AddressSanitizer writes to standard error whatever
# log_path says: its reports are found there, by their first line.
UNDEFINED_BEHAVIOUR_REPORT = re.compile(r"^.*: runtime error: ", re.M)


# The shell's line when it starts without the engine's sandbox.
SANDBOX_OFF = "web pages run without the engine's sandbox"
_bubblewrap: bool | None = None


def bubblewrap_usable() -> bool:
    """Whether bubblewrap starts here with the namespaces the engine asks for (the shell's
    own probe, made from the test's side)."""
    global _bubblewrap
    if _bubblewrap is None:
        try:
            done = subprocess.run(
                ["/usr/bin/bwrap", "--die-with-parent", "--unshare-all", "--new-session",
                 "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--",
                 "/usr/bin/xdg-dbus-proxy", "--version"],
                capture_output=True, timeout=TIMEOUT)
            _bubblewrap = done.returncode == 0
        except (OSError, subprocess.TimeoutExpired):
            _bubblewrap = False
    return _bubblewrap


# Temporary folders of tests still running, removed at exit should a test be interrupted.
_live_dirs: set[Path] = set()


class ShellTestCase(unittest.TestCase):
    """Base class: a fresh sandbox, bus and test site for every test; see the module text."""

    system_path = True

    # True (or "weston"), or "mutter": the shell shows its window on the file's Wayland
    # compositor of that kind instead of X.
    wayland: bool | str = False

    def setUp(self) -> None:
        self._problems_at_start = self._problem_count()
        self.display = shared_display()
        if self.wayland:
            self.display = shared_wayland_display(
                self.wayland if isinstance(self.wayland, str) else "weston")
        self._tmp = Path(tempfile.mkdtemp(prefix="lumora-e2e-"))
        _live_dirs.add(self._tmp)
        self.sandbox = Sandbox(self._tmp)
        self.bus = SessionBus(self._tmp)
        self.addCleanup(self.bus.stop)
        self.site = TestSite()
        self.addCleanup(self.site.stop)
        self.shells: list[Shell] = []
        self._extra: list[subprocess.Popen] = []
        # Runs first among the cleanups, while everything is still up.
        self.addCleanup(self._finish)

    def start_shell(self, path: str | None = "/", url: str | None = None,
                    env: dict[str, str | None] | None = None, args: list[str] | None = None,
                    wrapper: list[str] | None = None) -> Shell:
        """Starts the shell on `url` (a literal value), or else on the test site's `path`.

        `wrapper` goes before the binary on the command line: a program that prepares the
        process and then replaces itself with the rest (so the pid stays the shell's)."""
        environment = _clean_env(self.display, self.bus, self.sandbox, self.system_path)
        if url is not None:
            environment["LUMORA_DESKTOP_URL"] = url
        elif path is not None:
            environment["LUMORA_DESKTOP_URL"] = self.site.url(path)
        for key, value in (env or {}).items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        log_dir = self._tmp / f"shell-{len(self.shells)}"
        log_dir.mkdir()
        environment.update(sanitizer_env(log_dir))
        shell = Shell([*(wrapper or []), str(binary_path()), *(args or [])], environment, log_dir,
                      wayland=self.display.wayland)
        self.shells.append(shell)
        return shell

    def run_calls(self, calls: list[dict[str, Any]], origin: str = SITE_ORIGIN,
                  env: dict[str, str | None] | None = None) -> list[dict[str, Any]]:
        """Starts a shell (with `env` as start_shell takes it) on the call page of `origin`
        (served by this test's site) making `calls`, and returns their results in order (see
        TestSite.call_page)."""
        page = self.site.call_page(calls)
        shell = self.start_shell(url=origin + page, env=env)
        shell.wait_window()
        waited = sum(call.get("timeout", 3000) for call in calls) / 1000
        return self.site.expect_calls(page, TIMEOUT + waited)

    def assert_calls(self, cases: list[tuple[dict[str, Any], Any]],
                     transports: tuple[str, ...] | None = None,
                     origin: str = SITE_ORIGIN,
                     env: dict[str, str | None] | None = None) -> None:
        """Makes every call of a table of (call, expected result) in one shell and checks
        each result, and that the call took the transport it asked for.

        With `transports`, every call is made once over each of them. An expected result is
        ok(value), error(text), NO_REPLY, or a predicate that gets the result."""
        made = [({**call, "transport": transport}, expected)
                for call, expected in cases
                for transport in (transports or (call.get("transport", "scheme"),))]
        results = self.run_calls([call for call, _ in made], origin, env)
        for number, ((call, expected), result) in enumerate(zip(made, results)):
            with self.subTest(number, cmd=call["cmd"], transport=call["transport"],
                              payload=call.get("payload")):
                result = dict(result)
                self.assertEqual(result.pop("transport"), call["transport"],
                                 "the call went over the other transport")
                if callable(expected):
                    self.assertTrue(expected(result), result)
                else:
                    self.assertEqual(result, expected)

    def start_window_manager(self) -> None:
        """Starts openbox on the display and waits until it manages windows."""
        def check_window() -> str | None:
            out = x_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout
            match = re.search(r"window id # (0x[0-9a-f]+)", out)
            return match.group(1) if match else None

        # An earlier, stopped manager may have left the root property behind, and the new one
        # may well get the same window id: clear it so that its return means this one is up.
        x_tool("xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK")
        proc = _spawn(["openbox", "--sm-disable"], env={**_clean_env(
            self.display, self.bus, self.sandbox, True)},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._extra.append(proc)

        def managing() -> bool:
            check = check_window()
            return (proc.poll() is None and check is not None
                    and "_NET_WM_NAME" in x_tool("xprop", "-id", check, "_NET_WM_NAME").stdout)

        wait_for(managing, what="the window manager")

    def _problem_count(self) -> int:
        # unittest adds each failure, subtests' included, to the result as it happens.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return len(getattr(result, "failures", ())) + len(getattr(result, "errors", ()))

    def _failed(self) -> bool:
        return self._problem_count() > self._problems_at_start

    def _finish(self) -> None:
        failed = self._failed()
        artifacts = os.environ.get("LUMORA_E2E_ARTIFACTS")
        target = (Path(artifacts) / self.id()) if artifacts else (self._tmp / "artifacts")
        try:
            target.mkdir(parents=True, exist_ok=True)
            try:
                screenshot(target / "screen.png")
            except Exception:  # diagnostics must never hide the test's own outcome
                pass
        finally:
            for shell in self.shells:
                try:
                    shell.close_for_leak_check()
                finally:
                    shell.stop()
            for proc in self._extra:
                _kill_group(proc)
        # A sanitizer's report fails the test whatever the test itself saw: the shell may
        # have gone on after it (a leak found at exit) or been stopped by the test.
        reports: list[str] = []
        for shell in self.shells:
            name = shell.log_dir.name
            for part in ("stdout", "stderr"):
                shutil.copy(shell.log_dir / f"{part}.txt", target / f"{name}-{part}.txt")
            for report in sanitizer_reports(shell.log_dir):
                shutil.copy(report, target / f"{name}-{report.name}")
                text = report.read_text(errors="replace")
                reports.append(f"{name} ({report.name}):\n{text[:8000]}")
            stderr = shell.stderr
            found = UNDEFINED_BEHAVIOUR_REPORT.search(stderr)
            if found:
                reports.append(f"{name} (standard error):\n{stderr[found.start():][:8000]}")
            if shell.sandbox_expected and SANDBOX_OFF in stderr and bubblewrap_usable():
                reports.append(f"{name} started without the engine's sandbox, though "
                               f"bubblewrap works here:\n{stderr[:4000]}")
        failed = failed or bool(reports)
        if self.sandbox.record.exists():
            shutil.copy(self.sandbox.record, target / "launches.jsonl")
        (target / "reports.json").write_text(json.dumps(self.site.reports(), indent=1))
        (target / "requests.json").write_text(json.dumps(self.site.requests(), indent=1))
        if failed:
            if not artifacts:
                kept = Path(tempfile.mkdtemp(prefix="lumora-e2e-failed-"))
                shutil.copytree(target, kept, dirs_exist_ok=True)
                target = kept
            sys.stderr.write(f"\n[e2e] artifacts of {self.id()}: {target}\n")
            for shell in self.shells:
                sys.stderr.write(f"[e2e] {shell.log_dir.name} stderr:\n{shell.stderr[-4000:]}\n")
        shutil.rmtree(self._tmp, ignore_errors=True)
        _live_dirs.discard(self._tmp)
        if reports:
            raise self.failureException("sanitizer reports or a lost sandbox:\n"
                                        + "\n".join(reports))


def _on_signal(signum: int, frame: Any) -> None:
    # Stops the run as Ctrl-C does; whatever was started dies with this process (setpriv).
    raise KeyboardInterrupt(f"signal {signum}")


def main() -> None:
    """Entry point of a test file: unittest, with the shared display stopped at the end."""
    signal.signal(signal.SIGTERM, _on_signal)
    signal.signal(signal.SIGHUP, _on_signal)
    try:
        unittest.main(module="__main__")
    finally:
        _stop_shared_display()
        for directory in list(_live_dirs):
            shutil.rmtree(directory, ignore_errors=True)


def _serve() -> None:
    site = TestSite()
    print(f"serving {SITE_DIR} on {site.url()} (also {site.other_url()}); Ctrl-C stops")
    try:
        while True:
            report = site.expect_report(timeout=3600)
            print(json.dumps(report))
    except KeyboardInterrupt:
        pass
    finally:
        site.stop()


if __name__ == "__main__":
    if sys.argv[1:] == ["site"]:
        _serve()
    else:
        sys.exit(__doc__)
