"""The local test site: pages, reports, generated pages and the call page."""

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

from .sandbox import *  # noqa: F401,F403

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


# Every name of this module, the private ones too, for the modules built on it and for the
# package (`harness._spawn` and the like).
__all__ = [n for n in dict(globals()) if not n.startswith("__") and n != "annotations"]
