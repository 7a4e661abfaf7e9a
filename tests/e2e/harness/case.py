"""The test case every e2e test derives from, its clean environment and the entry point of a test file."""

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

from .shell import *  # noqa: F401,F403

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


# Every name of this module, the private ones too, for the modules built on it and for the
# package (`harness._spawn` and the like).
__all__ = [n for n in dict(globals()) if not n.startswith("__") and n != "annotations"]
