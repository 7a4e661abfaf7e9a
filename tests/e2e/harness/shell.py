"""The shell process."""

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

from .site import *  # noqa: F401,F403

# --------------------------------------------------------------------------------------------
# The shell process


def _process_table() -> dict[int, tuple[int, str]]:
    """Every process's parent pid and name, read from /proc once."""
    table: dict[int, tuple[int, str]] = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            status = (entry / "status").read_text()
        except OSError:
            continue
        fields = dict(line.split(":\t", 1) for line in status.splitlines() if ":\t" in line)
        table[int(entry.name)] = (int(fields.get("PPid", "0").strip() or 0),
                                  fields.get("Name", "").strip())
    return table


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
        return sorted(pid for pid, (parent, name) in _process_table().items()
                      if parent == self.pid and name.startswith(name_prefix))

    def descendants(self, name_prefix: str = "") -> list[int]:
        """Pids of every process below the shell whose name starts with `name_prefix`: the
        engine's sandboxed web processes run two bubblewrap processes down."""
        table = _process_table()
        found = []
        for pid, (parent, name) in table.items():
            if not name.startswith(name_prefix):
                continue
            ancestor, seen = parent, 0
            while ancestor > 1 and ancestor != self.pid and seen < 64:
                ancestor, seen = table.get(ancestor, (0, ""))[0], seen + 1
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


# Every name of this module, the private ones too, for the modules built on it and for the
# package (`harness._spawn` and the like).
__all__ = [n for n in dict(globals()) if not n.startswith("__") and n != "annotations"]
