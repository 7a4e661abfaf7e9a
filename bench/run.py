"""The bridge benchmark: the shell against the bare platform, side by side in one run.

Each round starts every target once on the benchmark page (bench/page/, served here on
http://localhost:3000 with cross-origin isolation, so that performance.now() keeps its
precision), in the same order every round (A B C A B C ...). The page measures its rows and
posts them back; around the small-call phases it asks this server to read the CPU time of
the UI process's and the web process's main threads (/proc/<pid>/task/<tid>/schedstat), and
after the load the memory of the UI, web and network processes. Then the micro-benchmarks
(build/bench/*_bench, Google Benchmark) run, and one table is printed and written with the raw
figures to <build>/bench/results.json and a bar chart of the ratios to <build>/bench/ratios.svg.

Targets: "shell" (the real program), "plain" (bench/baseline: the engine alone, a fixed
reply), "headers" (the same program, the page's fetch carrying the protocol's four headers
in a Headers object but no page scripts), "protocol" (bench/baseline --protocol: the shell's
page scripts and headers, a fixed reply) and "worker" (--protocol --worker: every reply made
on a worker thread and handed back to the GUI thread, the hop the shell's asynchronous
commands and events make).

Where bubblewrap works the shell runs its web process in the engine's sandbox, so every
baseline does too (--sandbox), and one more target, "unsandboxed" (plain without the
sandbox, start-up and memory only), shows what the sandbox itself costs at start-up.

Needs port 3000, an X display and a session bus: scripts/run-bench (make bench) runs it in a
private network namespace under scripts/with-test-services. Settings from the environment:
  BENCH_ROUNDS (5), BENCH_TARGETS (shell,plain,headers,protocol,worker, and unsandboxed where
  the sandbox is on), BENCH_ROWS (all, comma-separated),
  BENCH_CALLS (2000), BENCH_EVENTS (1000), BENCH_REPS (10 for 1 MiB rows, a third of it for
  10 MiB ones), BENCH_TIMEOUT (s per program, 240), BENCH_MICRO (1; 0 skips the
  micro-benchmarks), BENCH_MICRO_MIN_TIME (Google Benchmark's --benchmark_min_time, unset).
"""

from __future__ import annotations

import argparse
import errno
import http.server
import json
import os
import platform
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path
from typing import Any, Callable

ROOT = Path(__file__).resolve().parents[1]
PAGE_DIR = ROOT / "bench" / "page"
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import harness  # noqa: E402  (the e2e tests' sandbox: temporary HOME, XDG folders, fakes)

PORT = 3000
PAGE_URL = f"http://localhost:{PORT}/bench/page.html"
MIB = 1024 * 1024

ALL_ROWS = ["idle", "seq", "par16", "par256", "async", "arg1m", "join1m", "join10m", "arg10m",
            "raw10", "rgba1k", "events", "events16", "body64m", "message"]
CPU_PHASES = ["seq", "par16", "par256", "async", "events", "message"]


def env_int(name: str, default: int) -> int:
    value = os.environ.get(name, "")
    return int(value) if value.strip() else default


# --------------------------------------------------------------------------------------------
# /proc


def read_text(path: str) -> str | None:
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def descendants(pid: int) -> list[int]:
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read_text(f"/proc/{entry}/stat")
        if stat is None:
            continue
        # The name is in parentheses and may hold spaces; the parent pid follows the state.
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def comm(pid: int) -> str:
    return (read_text(f"/proc/{pid}/comm") or "").strip()


def engine_processes(pid: int) -> dict[str, list[int]]:
    """The engine's helper processes below `pid`: web and network (names cut to 15)."""
    found: dict[str, list[int]] = {"web": [], "network": []}
    for child in descendants(pid):
        name = comm(child)
        if name.startswith("WebKitWebProces"):
            found["web"].append(child)
        elif name.startswith("WebKitNetworkPr"):
            found["network"].append(child)
    return found


def cpu_ns(pid: int, tid: int | None = None) -> int:
    """CPU time of one thread (the main thread when tid is None), from schedstat."""
    text = read_text(f"/proc/{pid}/task/{tid or pid}/schedstat")
    return int(text.split()[0]) if text else 0


def cpu_ns_all(pid: int) -> int:
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for tid in tasks:
        total += cpu_ns(pid, int(tid))
    return total


def memory_kib(pid: int) -> dict[str, int]:
    text = read_text(f"/proc/{pid}/smaps_rollup") or ""
    fields = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
            fields[parts[0][:-1]] = int(parts[1])
    return {"rss": fields.get("Rss", 0),
            "private": fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)}


def status_kib(pid: int, key: str) -> int:
    for line in (read_text(f"/proc/{pid}/status") or "").splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


# --------------------------------------------------------------------------------------------
# One program run on the page


class Run:
    def __init__(self, target: str, round_number: int, plan: dict[str, Any]):
        self.target = target
        self.round = round_number
        self.plan = plan
        self.pid = 0
        self.started = 0.0  # epoch seconds just before the program was started
        self.loaded: dict[str, Any] = {}
        self.memory: dict[str, Any] = {}
        self.memory_end: dict[str, Any] = {}
        self.cpu: dict[str, dict[str, Any]] = {}
        self._cpu_start: dict[str, dict[str, Any]] = {}
        self.current_row = ""
        self.results: dict[str, Any] | None = None
        self.done = threading.Event()

    def sample_memory(self) -> dict[str, Any]:
        procs = engine_processes(self.pid)
        per = {"ui": memory_kib(self.pid)}
        for kind in ("web", "network"):
            per[kind] = {"rss": 0, "private": 0}
            for p in procs[kind]:
                m = memory_kib(p)
                per[kind]["rss"] += m["rss"]
                per[kind]["private"] += m["private"]
        return {"processes": {k: len(v) for k, v in procs.items()},
                "private_mib": sum(v["private"] for v in per.values()) / 1024,
                "rss_mib": sum(v["rss"] for v in per.values()) / 1024,
                "per_process_kib": per}

    def _cpu_sample(self) -> dict[str, Any]:
        web = {p: cpu_ns(p) for p in engine_processes(self.pid)["web"]}
        return {"ui": cpu_ns(self.pid), "ui_all": cpu_ns_all(self.pid), "web": web,
                "ui_rss": status_kib(self.pid, "VmRSS")}

    def mark(self, body: dict[str, Any]) -> dict[str, Any]:
        if body.get("mark") == "loaded":
            self.loaded = {**body, "received": time.time()}
            # A web process the engine swapped out at the navigation may still be on its
            # way out: give it a moment, so that only the page's own is counted.
            deadline = time.monotonic() + 3
            while (len(engine_processes(self.pid)["web"]) > 1
                   and time.monotonic() < deadline):
                time.sleep(0.05)
            self.memory = self.sample_memory()
        elif "row" in body:
            self.current_row = body["row"]
        elif body.get("edge") == "start":
            name = body["phase"]
            if name == "body64m":
                # Peak resident memory from here on: writing 5 resets VmHWM.
                try:
                    Path(f"/proc/{self.pid}/clear_refs").write_text("5")
                except OSError:
                    pass
            self._cpu_start[name] = self._cpu_sample()
        elif body.get("edge") == "end":
            name = body["phase"]
            end = self._cpu_sample()
            start = self._cpu_start.pop(name, None)
            if start is not None:
                calls = max(1, int(body.get("calls") or 1))
                web_deltas = [end["web"][p] - start["web"].get(p, 0) for p in end["web"]]
                self.cpu[name] = {
                    "calls": calls,
                    "ui_main_us": (end["ui"] - start["ui"]) / calls / 1000,
                    "ui_all_us": (end["ui_all"] - start["ui_all"]) / calls / 1000,
                    # The web process that did the work: the one whose main thread ran most.
                    "web_main_us": (max(web_deltas) if web_deltas else 0) / calls / 1000,
                    "ui_rss_start_kib": start["ui_rss"],
                    "ui_hwm_end_kib": status_kib(self.pid, "VmHWM"),
                }
        return {}

    def finish(self, body: dict[str, Any]) -> None:
        self.memory_end = self.sample_memory()
        self.results = body
        self.done.set()

    def record(self) -> dict[str, Any]:
        startup = {}
        for key, name in (("firstScript", "first_script_ms"), ("load", "load_ms")):
            value = self.loaded.get(key)
            if isinstance(value, (int, float)) and self.started:
                startup[name] = value - self.started * 1000
        if self.loaded.get("received") and self.started:
            # A check of the page's clock: its load event cannot come after this.
            startup["loaded_mark_received_ms"] = (self.loaded["received"] - self.started) * 1000
        results = self.results or {}
        return {"target": self.target, "round": self.round, "pid": self.pid,
                "bridged": self.loaded.get("bridged"), "isolated": self.loaded.get("isolated"),
                "startup": startup, "memory_after_load": self.memory,
                "memory_at_end": self.memory_end, "cpu": self.cpu,
                "rows": results.get("results", {}), "errors": results.get("errors", {}),
                "fatal": results.get("fatal"), "last_row": self.current_row,
                "row_seconds": results.get("rowSeconds", {}),
                "seconds": time.time() - self.started}


# --------------------------------------------------------------------------------------------
# The bench server


class BenchServer:
    def __init__(self) -> None:
        self.run: Run | None = None
        self._lock = threading.Lock()
        self._servers = []
        handler = self._handler()
        for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            cls = type("Server", (harness.QuietServer,), {"address_family": family})
            try:
                server = cls((address, PORT), handler)
            except OSError as error:
                if family == socket.AF_INET6 and error.errno != errno.EADDRINUSE:
                    continue  # no IPv6 loopback: IPv4 is enough
                raise SystemExit(f"bench: cannot serve on {address}:{PORT}: {error} "
                                 "(run it in a private network namespace: make bench)")
            self._servers.append(server)
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def stop(self) -> None:
        for server in self._servers:
            server.shutdown()
            server.server_close()

    def _handler(self) -> type:
        bench = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, format: str, *args: Any) -> None:
                pass

            def _send(self, status: int, body: bytes, content_type: str) -> None:
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                # Cross-origin isolation: without it the engine coarsens performance.now().
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self) -> None:
                path = urllib.parse.urlsplit(self.path).path
                run = bench.run
                if path == "/bench/plan.json" and run is not None:
                    self._send(200, json.dumps(run.plan).encode(), "application/json")
                    return
                files = {"/bench/page.html": ("page.html", "text/html; charset=utf-8"),
                         "/bench/page.js": ("page.js", "text/javascript; charset=utf-8")}
                if path in files:
                    name, kind = files[path]
                    self._send(200, (PAGE_DIR / name).read_bytes(), kind)
                    return
                self._send(404, b"not found", "text/plain")

            def do_POST(self) -> None:
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length > 0 else b""
                path = urllib.parse.urlsplit(self.path).path
                try:
                    body = json.loads(raw.decode() or "{}")
                except ValueError:
                    body = {"unparsable": raw.decode("utf-8", "replace")}
                run = bench.run
                if run is None:
                    self._send(409, b"{}", "application/json")
                    return
                with bench._lock:
                    if path == "/bench/mark":
                        reply = run.mark(body)
                    elif path == "/bench/results":
                        run.finish(body)
                        reply = {}
                    else:
                        self._send(404, b"{}", "application/json")
                        return
                self._send(200, json.dumps(reply).encode(), "application/json")

        return Handler


# --------------------------------------------------------------------------------------------
# Targets


def program_env(sandbox: harness.Sandbox) -> dict[str, str]:
    """The e2e tests' clean environment (see harness._clean_env), on this run's services."""
    path = os.pathsep.join([str(sandbox.bin_dir), os.environ.get("PATH", "/usr/bin:/bin")])
    env = {
        "HOME": str(sandbox.home), "XDG_DATA_HOME": str(sandbox.data_home),
        "XDG_CONFIG_HOME": str(sandbox.config_home), "XDG_CACHE_HOME": str(sandbox.cache_home),
        "XDG_RUNTIME_DIR": str(sandbox.runtime_dir), "PATH": path,
        "USER": os.environ.get("USER", "bench"), "LANG": "C.UTF-8", "GDK_BACKEND": "x11",
        "NO_AT_BRIDGE": "1", "GTK_A11Y": "none", "GSETTINGS_BACKEND": "memory",
    }
    for key in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
        if key in os.environ:
            env[key] = os.environ[key]
    return env


def engine_sandbox_on() -> bool:
    """Whether the shell runs its web process in the engine's sandbox here (its own probe,
    made from this side; the variable is the engine's way to turn it off)."""
    return (harness.bubblewrap_usable()
            and not os.environ.get("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"))


def target_argv(name: str, build: Path, sandbox: bool) -> tuple[list[str], dict[str, str]]:
    baseline = str(build / "bench" / "baseline" / "lumora-bench-baseline")
    if name == "shell":
        return [str(build / "lumora-desktop")], {"LUMORA_DESKTOP_URL": PAGE_URL}
    flags = {"plain": [], "headers": [], "protocol": ["--protocol"],
             "worker": ["--protocol", "--worker"], "unsandboxed": []}
    if name not in flags:
        raise SystemExit(f"bench: unknown target {name!r} "
                         "(shell, plain, headers, protocol, worker, unsandboxed)")
    on = sandbox and name != "unsandboxed"
    return [baseline, "--url", PAGE_URL, *flags[name], *(["--sandbox"] if on else [])], {}


def kill_group(proc: subprocess.Popen) -> None:
    """Ends the program and what is left of its process group (the engine's helpers)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            proc.wait(3)
        except subprocess.TimeoutExpired:
            pass


def run_once(server: BenchServer, target: str, round_number: int, build: Path,
             sandbox: harness.Sandbox, plan: dict[str, Any], timeout: float,
             log_dir: Path, engine_sandbox: bool) -> dict[str, Any]:
    argv, extra = target_argv(target, build, engine_sandbox)
    if target == "unsandboxed":
        # It is there for start-up and memory, which every run measures.
        plan = {**plan, "rows": ["idle"]}
    env = {**program_env(sandbox), **extra}
    run = Run(target, round_number, {**plan, "target": target, "round": round_number})
    server.run = run
    log = open(log_dir / f"{target}-{round_number}.log", "wb")
    setpriv = shutil.which("setpriv") or "/usr/bin/setpriv"
    run.started = time.time()
    proc = subprocess.Popen([setpriv, "--pdeathsig", "KILL", "--", *argv], env=env,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            start_new_session=True, cwd=str(sandbox.root))
    run.pid = proc.pid  # setpriv replaces itself with the program
    try:
        deadline = time.monotonic() + timeout
        while not run.done.wait(0.2):
            if proc.poll() is not None:
                break
            if time.monotonic() > deadline:
                break
        record = run.record()
        if not run.done.is_set():
            why = (f"exited with status {proc.returncode}" if proc.poll() is not None
                   else f"no results within {timeout:.0f}s")
            record["fatal"] = f"{why} (during row {run.current_row or '-'}); see {log.name}"
        return record
    finally:
        server.run = None
        kill_group(proc)
        log.close()


# --------------------------------------------------------------------------------------------
# Figures, the table and the chart


class Figure:
    def __init__(self, key: str, label: str, unit: str, higher_better: bool,
                 get: Callable[[dict[str, Any]], float | None], cpu: bool = False):
        self.key, self.label, self.unit = key, label, unit
        self.higher_better, self.get, self.cpu = higher_better, get, cpu


def row_value(name: str) -> Callable[[dict[str, Any]], float | None]:
    return lambda r: (r["rows"].get(name) or {}).get("value")


def cpu_value(phase: str, key: str) -> Callable[[dict[str, Any]], float | None]:
    return lambda r: (r["cpu"].get(phase) or {}).get(key)


def body64m_growth(r: dict[str, Any]) -> float | None:
    c = r["cpu"].get("body64m")
    if not c or not c.get("ui_hwm_end_kib"):
        return None
    return (c["ui_hwm_end_kib"] - c["ui_rss_start_kib"]) / 1024


FIGURES = [
    Figure("seq", "sequential small calls (app|version)", "calls/s", True, row_value("seq")),
    Figure("par16", "16 in flight", "calls/s", True, row_value("par16")),
    Figure("par256", "256 in flight", "calls/s", True, row_value("par256")),
    Figure("async", "asynchronous command (window|inner_size)", "calls/s", True,
           row_value("async")),
    Figure("message", "message transport after the fallback", "calls/s", True,
           row_value("message")),
    Figure("arg1m", "1 MiB string argument, small reply (path|is_absolute)", "ms", False,
           row_value("arg1m")),
    Figure("join1m", "1 MiB argument and 1 MiB reply (path|join)", "ms", False,
           row_value("join1m")),
    Figure("join10m", "10 MiB argument and 10 MiB reply (path|join)", "ms", False,
           row_value("join10m")),
    Figure("arg10m", "10 MiB argument (path|is_absolute)", "ms", False, row_value("arg10m")),
    Figure("raw10", "10 MiB raw bytes up and down", "MB/s", True, row_value("raw10")),
    Figure("raw10_up", "  up: raw body of app|version", "ms", False, row_value("raw10_up")),
    Figure("raw10_down", "  down: image|rgba of 2048x1280", "ms", False,
           row_value("raw10_down")),
    Figure("rgba1k", "image|rgba of 1024x1024", "ms", False, row_value("rgba1k")),
    Figure("events", "event to the page's own listener, one at a time", "events/s", True,
           row_value("events")),
    Figure("events16", "events, 16 emits in flight", "events/s", True, row_value("events16")),
    Figure("body64m", "64 MiB JSON argument (path|is_absolute)", "ms", False,
           row_value("body64m")),
    Figure("body64m_rss", "  UI peak resident growth for it", "MiB", False, body64m_growth),
    Figure("startup_first", "start-up: exec to the page's first script", "ms", False,
           lambda r: r["startup"].get("first_script_ms")),
    Figure("startup_load", "start-up: exec to the load event", "ms", False,
           lambda r: r["startup"].get("load_ms")),
    Figure("mem_private", "private memory after load, UI+web+network", "MiB", False,
           lambda r: (r["memory_after_load"] or {}).get("private_mib")),
    Figure("mem_rss", "resident memory after load, UI+web+network", "MiB", False,
           lambda r: (r["memory_after_load"] or {}).get("rss_mib")),
]
FIGURES.append(Figure("cpu_ui:idle", "UI main thread CPU in an idle second", "us",
                      False, cpu_value("idle", "ui_main_us"), cpu=True))
FIGURES.append(Figure("cpu_web:idle", "web main thread CPU in an idle second", "us",
                      False, cpu_value("idle", "web_main_us"), cpu=True))
for _phase in CPU_PHASES:
    FIGURES.append(Figure(f"cpu_ui:{_phase}", f"UI main thread CPU per call, {_phase}",
                          "us/call", False, cpu_value(_phase, "ui_main_us"), cpu=True))
    FIGURES.append(Figure(f"cpu_web:{_phase}", f"web main thread CPU per call, {_phase}",
                          "us/call", False, cpu_value(_phase, "web_main_us"), cpu=True))
# The shell runs asynchronous commands on its task pool: all of the UI process's threads.
FIGURES.append(Figure("cpu_ui_all:async", "UI process CPU per call, all threads, async",
                      "us/call", False, cpu_value("async", "ui_all_us"), cpu=True))


def summarise(records: list[dict[str, Any]], targets: list[str]) -> dict[str, Any]:
    summary: dict[str, Any] = {}
    for fig in FIGURES:
        entry: dict[str, Any] = {"label": fig.label, "unit": fig.unit,
                                 "higher_is_better": fig.higher_better, "targets": {}}
        for target in targets:
            values = [v for r in records if r["target"] == target
                      for v in [fig.get(r)] if isinstance(v, (int, float))]
            if values:
                entry["targets"][target] = {"median": statistics.median(values),
                                            "min": min(values), "max": max(values),
                                            "values": values}
        if entry["targets"]:
            summary[fig.key] = entry
    return summary


def ratio(summary: dict[str, Any], key: str, base: str, target: str = "shell") -> float | None:
    entry = summary.get(key, {}).get("targets", {})
    if target not in entry or base not in entry or not entry[base]["median"]:
        return None
    return entry[target]["median"] / entry[base]["median"]


def number(value: float) -> str:
    if value == 0:
        return "0"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def table_cells(summary: dict[str, Any], targets: list[str]) -> tuple[list[str], list[list[str]]]:
    bases = [t for t in targets if t != "shell"]
    head = ["figure", "unit"] + targets + ([f"shell/{b}" for b in bases] if "shell" in targets
                                          else [])
    lines = []
    for fig in FIGURES:
        entry = summary.get(fig.key)
        if not entry:
            continue
        cells = [fig.label, fig.unit]
        for t in targets:
            s = entry["targets"].get(t)
            cells.append(f"{number(s['median'])} ({number(s['min'])}-{number(s['max'])})"
                         if s else "-")
        if "shell" in targets:
            for b in bases:
                r = ratio(summary, fig.key, b)
                cells.append(f"{r:.2f}" if r is not None else "-")
        lines.append(cells)
    return head, lines


def table(summary: dict[str, Any], targets: list[str]) -> str:
    head, lines = table_cells(summary, targets)
    widths = [max(len(str(c)) for c in col) for col in zip(head, *lines)]
    out = ["  ".join(h.ljust(w) for h, w in zip(head, widths))]
    out.append("  ".join("-" * w for w in widths))
    for cells in lines:
        out.append("  ".join(c.ljust(w) if i < 2 else c.rjust(w)
                             for i, (c, w) in enumerate(zip(cells, widths))))
    return "\n".join(out)


def table_markdown(summary: dict[str, Any], targets: list[str]) -> str:
    head, lines = table_cells(summary, targets)
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for cells in lines:
        out.append("| " + " | ".join(c.strip().replace("|", "\\|") for c in cells) + " |")
    return "\n".join(out) + "\n"


def checks(summary: dict[str, Any]) -> list[dict[str, Any]]:
    """The issue's targets, each as measured in this run."""
    found = []

    def add(what: str, value: float | None, limit: float, at_least: bool, shown: str) -> None:
        if value is None:
            found.append({"target": what, "value": None, "met": None})
            return
        met = value >= limit if at_least else value <= limit
        found.append({"target": what, "value": value, "limit": limit, "met": met,
                      "shown": shown.format(value)})

    def med(key: str, target: str) -> float | None:
        s = summary.get(key, {}).get("targets", {}).get(target)
        return s["median"] if s else None

    for key in ("seq", "par16", "par256"):
        add(f"{key}: calls/s >= 0.95 x protocol", ratio(summary, key, "protocol"), 0.95, True,
            "{:.2f} x")
        ui, base = med(f"cpu_ui:{key}", "shell"), med(f"cpu_ui:{key}", "protocol")
        add(f"{key}: UI main CPU/call <= protocol + 5 us",
            None if ui is None or base is None else ui - base, 5.0, False, "{:+.1f} us")
    for key in ("par16", "par256"):
        add(f"{key}: calls/s >= 0.95 x headers", ratio(summary, key, "headers"), 0.95, True,
            "{:.2f} x")
    add("events: events/s >= 0.98 x protocol", ratio(summary, "events", "protocol"), 0.98, True,
        "{:.2f} x")
    ui, base = med("cpu_ui:events", "shell"), med("cpu_ui:events", "protocol")
    add("events: UI main CPU/event <= protocol + 5 us",
        None if ui is None or base is None else ui - base, 5.0, False, "{:+.1f} us")
    # The shell runs every event command on its task pool; the worker baseline makes the same
    # hop (the reply made on a worker thread), the protocol baseline none.
    add("events: events/s >= 0.98 x worker (the same hop)", ratio(summary, "events", "worker"),
        0.98, True, "{:.2f} x")
    ui, base = med("cpu_ui:events", "shell"), med("cpu_ui:events", "worker")
    add("events: UI main CPU/event <= worker + 5 us (the same hop)",
        None if ui is None or base is None else ui - base, 5.0, False, "{:+.1f} us")
    shell_async, protocol_seq = med("async", "shell"), med("seq", "protocol")
    add("async: calls/s >= 0.90 x protocol's sequential calls/s",
        shell_async / protocol_seq if shell_async and protocol_seq else None, 0.90, True,
        "{:.2f} x")
    add("join1m: time <= 1.10 x plain", ratio(summary, "join1m", "plain"), 1.10, False,
        "{:.2f} x")
    add("join10m: time <= 1.05 x plain", ratio(summary, "join10m", "plain"), 1.05, False,
        "{:.2f} x")
    add("raw10: MB/s >= 0.90 x plain", ratio(summary, "raw10", "plain"), 0.90, True, "{:.2f} x")
    add("startup_first: <= 1.00 x plain", ratio(summary, "startup_first", "plain"), 1.00, False,
        "{:.2f} x")
    shell_mem, plain_mem = med("mem_private", "shell"), med("mem_private", "plain")
    add("mem_private: <= plain + 3 MiB",
        shell_mem - plain_mem if shell_mem is not None and plain_mem is not None else None,
        3.0, False, "{:+.1f} MiB")
    add("body64m: UI resident growth <= 2 x 64 MiB", med("body64m_rss", "shell"), 128.0, False,
        "{:.0f} MiB")
    return found


def sandbox_startup_cost(records: list[dict[str, Any]]) -> float | None:
    """What the engine's sandbox adds to start-up: plain minus unsandboxed, round by round."""
    first: dict[tuple[str, int], float] = {}
    for r in records:
        value = r["startup"].get("first_script_ms")
        if isinstance(value, (int, float)):
            first[(r["target"], r["round"])] = value
    differences = [first[("plain", n)] - first[("unsandboxed", n)]
                   for (target, n) in first if target == "plain" and ("unsandboxed", n) in first]
    return statistics.median(differences) if differences else None


def svg_chart(summary: dict[str, Any], targets: list[str]) -> str:
    """Horizontal bars, one per figure and baseline: the shell's speed relative to the
    baseline (baseline/shell for times, CPU and memory), so 1 is parity and less is worse."""
    bases = [t for t in targets if t != "shell"]
    colours = {"plain": "#4a7bb7", "headers": "#8a6bb7", "protocol": "#d98c2b",
               "worker": "#5aa469", "unsandboxed": "#999999"}
    groups = []
    for fig in FIGURES:
        bars = []
        for base in bases:
            r = ratio(summary, fig.key, base)
            if r is not None and r > 0:
                bars.append((base, r if fig.higher_better else 1 / r))
        if bars:
            groups.append((fig, bars))
    if not groups:
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="40">'
                '<text x="10" y="25">no ratios</text></svg>\n')
    top, left, bar_h, gap, width = 78, 380, 11, 8, 440
    peak = max(v for _, bars in groups for _, v in bars)
    scale_max = max(1.5, min(4.0, peak * 1.1))
    rows = sum(len(bars) for _, bars in groups)
    height = top + rows * bar_h + len(groups) * gap + 40

    def x_of(v: float) -> float:
        return left + width * min(v, scale_max) / scale_max

    def esc(text: str) -> str:
        return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 60}" '
           f'height="{height}" font-family="sans-serif" font-size="11">',
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="20" font-size="14">The shell relative to each baseline '
           '(medians over the rounds)</text>',
           '<text x="10" y="38">1 = as fast, as light or as small as the baseline; below 1 '
           'the shell is slower or uses more CPU or memory</text>']
    for i, base in enumerate(bases):
        x = 10 + i * 120
        colour = colours.get(base, "#888")
        out.append(f'<rect x="{x}" y="48" width="12" height="11" fill="{colour}"/>')
        out.append(f'<text x="{x + 16}" y="58">vs {esc(base)}</text>')
    tick = 0.0
    while tick <= scale_max + 1e-9:
        x = x_of(tick)
        out.append(f'<line x1="{x:.1f}" y1="{top - 6}" x2="{x:.1f}" y2="{height - 34}" '
                   f'stroke="{"#000" if tick == 1 else "#ddd"}"/>')
        out.append(f'<text x="{x:.1f}" y="{height - 20}" text-anchor="middle">{tick:g}</text>')
        tick += 0.5
    y = top
    for fig, bars in groups:
        label = f"{fig.label.strip()} ({fig.unit})"
        out.append(f'<text x="{left - 6}" y="{y + bar_h * len(bars) / 2 + 4:.1f}" '
                   f'text-anchor="end">{esc(label)}</text>')
        for base, value in bars:
            out.append(f'<rect x="{left}" y="{y}" width="{x_of(value) - left:.1f}" '
                       f'height="{bar_h - 1}" fill="{colours.get(base, "#888")}"/>')
            out.append(f'<text x="{x_of(value) + 4:.1f}" y="{y + bar_h - 2}" font-size="9">'
                       f'{value:.2f}{"+" if value > scale_max else ""}</text>')
            y += bar_h
        y += gap
    out.append("</svg>\n")
    return "\n".join(out)


# --------------------------------------------------------------------------------------------
# Micro-benchmarks


def micro_benchmarks(build: Path) -> list[dict[str, Any]]:
    found = []
    extra = []
    if os.environ.get("BENCH_MICRO_MIN_TIME"):
        extra.append(f"--benchmark_min_time={os.environ['BENCH_MICRO_MIN_TIME']}")
    for exe in sorted((build / "bench").glob("*_bench")):
        if not os.access(exe, os.X_OK):
            continue
        proc = subprocess.run([str(exe), "--benchmark_format=json", *extra], capture_output=True,
                              text=True, timeout=600)
        if proc.returncode != 0:
            found.append({"binary": exe.name, "error": proc.stderr[-2000:]})
            continue
        for b in json.loads(proc.stdout).get("benchmarks", []):
            found.append({"binary": exe.name, "name": b["name"], "real_time": b["real_time"],
                          "cpu_time": b["cpu_time"], "time_unit": b.get("time_unit", "ns"),
                          "items_per_second": b.get("items_per_second")})
    return found


def micro_table(rows: list[dict[str, Any]]) -> str:
    lines = [("benchmark", "time", "cpu", "items/s")]
    for r in rows:
        if "error" in r:
            lines.append((r["binary"], "failed", "", ""))
            continue
        unit = r["time_unit"]
        items = r.get("items_per_second")
        lines.append((f"{r['binary']}: {r['name']}", f"{r['real_time']:.1f} {unit}",
                      f"{r['cpu_time']:.1f} {unit}", f"{items:.3g}" if items else ""))
    widths = [max(len(line[i]) for line in lines) for i in range(4)]
    return "\n".join("  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                               for i, (c, w) in enumerate(zip(line, widths))) for line in lines)


# --------------------------------------------------------------------------------------------


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", help="where the results go (default: <build>/bench)")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    out_dir = Path(args.out).resolve() if args.out else build / "bench"
    out_dir.mkdir(parents=True, exist_ok=True)

    rounds = env_int("BENCH_ROUNDS", 5)
    engine_sandbox = engine_sandbox_on()
    default_targets = ("shell,plain,headers,protocol,worker"
                       + (",unsandboxed" if engine_sandbox else ""))
    targets = [t for t in os.environ.get("BENCH_TARGETS", default_targets).split(",") if t]
    rows = [r for r in os.environ.get("BENCH_ROWS", ",".join(ALL_ROWS)).split(",") if r]
    rows = [r for r in ALL_ROWS if r in rows] + [r for r in rows if r not in ALL_ROWS]
    reps = env_int("BENCH_REPS", 10)
    plan = {"rows": rows, "sizes": {
        "calls": env_int("BENCH_CALLS", 2000), "calls256": max(2048, env_int("BENCH_CALLS", 2000)),
        "asyncCalls": env_int("BENCH_CALLS", 2000) // 2,
        "messageCalls": env_int("BENCH_CALLS", 2000) // 2,
        "events": env_int("BENCH_EVENTS", 1000), "reps1m": reps, "reps10m": max(1, reps // 3),
        "reps64m": 1}}
    timeout = float(env_int("BENCH_TIMEOUT", 240))
    for name in targets:
        argv, _ = target_argv(name, build, engine_sandbox)
        if not os.access(argv[0], os.X_OK):
            raise SystemExit(f"bench: {argv[0]} is missing; build first (make bench builds)")
    if "DISPLAY" not in os.environ:
        raise SystemExit("bench: no DISPLAY; run it under scripts/with-test-services")

    tmp = Path(tempfile.mkdtemp(prefix="lumora-bench-"))
    log_dir = out_dir / "logs"
    shutil.rmtree(log_dir, ignore_errors=True)
    log_dir.mkdir()
    sandboxes = {}
    for name in targets:
        (tmp / name).mkdir()
        sandboxes[name] = harness.Sandbox(tmp / name)
    server = BenchServer()
    records = []
    began = time.time()
    try:
        for round_number in range(1, rounds + 1):
            for name in targets:
                record = run_once(server, name, round_number, build, sandboxes[name], plan,
                                  timeout, log_dir, engine_sandbox)
                records.append(record)
                problems = ([record["fatal"]] if record.get("fatal") else []) + [
                    f"{row}: {text.splitlines()[0]}" for row, text in record["errors"].items()]
                status = "ok" if not problems else "; ".join(problems)
                print(f"[bench] round {round_number}/{rounds} {name}: {status}", flush=True)
    finally:
        server.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    summary = summarise(records, targets)
    micro = micro_benchmarks(build) if env_int("BENCH_MICRO", 1) else []
    found = checks(summary) if "shell" in targets else []
    sandbox_cost = sandbox_startup_cost(records)
    isolated = {r["target"]: r.get("isolated") for r in records}
    report = {
        "when": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(began)),
        "machine": {"host": platform.node(), "cpus": os.cpu_count(),
                    "load_average_at_start": os.getloadavg()},
        "rounds": rounds, "targets": targets, "engine_sandbox": engine_sandbox, "plan": plan,
        "summary": summary, "sandbox_startup_ms": sandbox_cost,
        "targets_check": found, "runs": records, "micro_benchmarks": micro,
        "cross_origin_isolated": isolated,
    }
    (out_dir / "results.json").write_text(json.dumps(report, indent=1))
    (out_dir / "ratios.svg").write_text(svg_chart(summary, targets))
    (out_dir / "table.md").write_text(table_markdown(summary, targets))

    print()
    sizes = plan["sizes"]
    print(f"bridge benchmark: {rounds} rounds, targets {', '.join(targets)}, "
          f"median (min-max) over rounds; {sizes['calls']} small calls a phase "
          f"({sizes['calls256']} at 256 in flight, {sizes['asyncCalls']} async, "
          f"{sizes['messageCalls']} by message), {sizes['events']} events; "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
    print("engine sandbox: " + ("on for the shell and every baseline but unsandboxed"
                                if engine_sandbox else "off (bubblewrap cannot start here)"))
    if rounds < 5:
        print(f"note: {rounds} round(s); comparisons want at least 5")
    if not all(isolated.values()):
        print("warning: a page was not cross-origin isolated; its clock is coarse")
    print(table(summary, targets))
    if found:
        print("\ntargets:")
        for c in found:
            state = {True: "met", False: "NOT met", None: "not measured"}[c["met"]]
            print(f"  {c['target']}: {c.get('shown', '-')} ({state})")
    if sandbox_cost is not None:
        print(f"\nthe engine's sandbox at start-up (plain - unsandboxed, exec to the first "
              f"script, median of the rounds' differences): {sandbox_cost:+.0f} ms")
    if micro:
        print("\nmicro-benchmarks:")
        print(micro_table(micro))
    print(f"\nwritten: {out_dir / 'results.json'}, {out_dir / 'ratios.svg'}, "
          f"{out_dir / 'table.md'} (the table in Markdown)")
    failed = [r for r in records if r.get("fatal") or r["errors"]]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
