"""A private D-Bus session bus per test."""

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

from .base import *  # noqa: F401,F403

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


# Every name of this module, the private ones too, for the modules built on it and for the
# package (`harness._spawn` and the like).
__all__ = [n for n in dict(globals()) if not n.startswith("__") and n != "annotations"]
