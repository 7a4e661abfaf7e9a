"""The temporary home, its XDG folders and the fake desktop launchers."""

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

from .window import *  # noqa: F401,F403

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


# Every name of this module, the private ones too, for the modules built on it and for the
# package (`harness._spawn` and the like).
__all__ = [n for n in dict(globals()) if not n.startswith("__") and n != "annotations"]
