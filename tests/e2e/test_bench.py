"""The bridge benchmark harness still runs: every row against the shell and the baselines.

A tiny run (one round, a few calls per row, no micro-benchmarks) of bench/run.py, as
`make bench` runs it. Nothing here looks at the figures; it fails when a row errs or a target
does not finish, e.g. after a change to the page scripts the baseline does not fill in.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import harness

ROOT = Path(__file__).resolve().parents[2]


class BenchHarness(unittest.TestCase):
    def test_every_row_runs_against_every_target(self):
        display = harness.shared_display()
        with tempfile.TemporaryDirectory(prefix="lumora-bench-test-") as tmp:
            bus = harness.SessionBus(Path(tmp))
            self.addCleanup(bus.stop)
            build = harness.binary_path().parent
            env = {**os.environ, **display.env(), "DBUS_SESSION_BUS_ADDRESS": bus.address,
                   "BENCH_ROUNDS": "1", "BENCH_CALLS": "40", "BENCH_EVENTS": "20",
                   "BENCH_REPS": "1", "BENCH_MICRO": "0",
                   "BENCH_TARGETS": "shell,plain,headers,protocol,worker,unsandboxed"}
            out = Path(tmp) / "out"
            proc = subprocess.run([sys.executable, str(ROOT / "bench" / "run.py"), "--build",
                                   str(build), "--out", str(out)], env=env, capture_output=True,
                                  text=True, timeout=900)
            self.assertEqual(proc.returncode, 0, proc.stdout[-6000:] + proc.stderr[-3000:])
            report = json.loads((out / "results.json").read_text())
            self.assertTrue((out / "ratios.svg").read_text().startswith("<svg"))
            rows = report["plan"]["rows"]
            self.assertEqual(report["engine_sandbox"], harness.bubblewrap_usable())
            for run in report["runs"]:
                with self.subTest(target=run["target"]):
                    self.assertIsNone(run["fatal"])
                    self.assertEqual(run["errors"], {})
                    self.assertTrue(run["isolated"], "the page lost cross-origin isolation")
                    self.assertGreater(run["memory_after_load"]["private_mib"], 0)
                    self.assertGreater(run["startup"]["first_script_ms"], 0)
                    if run["target"] == "unsandboxed":
                        # Only there for start-up and memory.
                        self.assertEqual(list(run["rows"]), ["idle"])
                        continue
                    self.assertEqual(run["bridged"],
                                     run["target"] in ("shell", "protocol", "worker"))
                    self.assertEqual(sorted(set(rows) - set(run["rows"])), [])
                    self.assertGreater(run["cpu"]["seq"]["ui_main_us"], 0)
                    self.assertGreater(run["cpu"]["seq"]["web_main_us"], 0)
            self.assertIn("shell/protocol", proc.stdout)
            if report["engine_sandbox"]:
                self.assertIn("the engine's sandbox at start-up", proc.stdout)
                self.assertIsNotNone(report["sandbox_startup_ms"])


if __name__ == "__main__":
    harness.main()
