"""The harness's constants, call results, waits and child processes."""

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

HERE = Path(__file__).resolve().parent.parent  # tests/e2e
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


# Every name of this module, the private ones too, for the modules built on it and for the
# package (`harness._spawn` and the like).
__all__ = [n for n in dict(globals()) if not n.startswith("__") and n != "annotations"]
