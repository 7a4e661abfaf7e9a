"""Event delivery: a page emits to its own listener through the real shell, events per second.

Runs the shell under X against the end-to-end tests' local site (port 3000), so run it where
the port is free, e.g. in a private network namespace:

    unshare --net sh -c 'ip link set lo up; ./scripts/with-test-services \\
        python3 bench/events/run.py build/lumora-desktop'
"""

import os
import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import harness  # noqa: E402

PAGE = (Path(__file__).resolve().parent / "page.html").read_text()
EVENTS = int(os.environ.get("LUMORA_BENCH_EVENTS", "2000"))
ROUNDS = int(os.environ.get("LUMORA_BENCH_ROUNDS", "5"))


class EventDelivery(harness.ShellTestCase):
    def test_events_per_second(self):
        # Cross-origin isolation keeps the page's clock precise.
        self.site.add_page("/bench/events.html", PAGE, headers={
            "Cross-Origin-Opener-Policy": "same-origin",
            "Cross-Origin-Embedder-Policy": "require-corp"})
        shell = self.start_shell(f"/bench/events.html?n={EVENTS}&rounds={ROUNDS}")
        shell.wait_window()
        report = self.site.expect_report(timeout=600, page="bench-events")
        print(f"\nevent delivery, page -> shell -> page, {EVENTS} events x {ROUNDS} rounds"
              f" (cross-origin isolated: {report['isolated']})")
        print(f"{'phase':<28}{'median':>12}{'min':>12}{'max':>12}")
        for name, label in (("sequential", "one at a time (events/s)"),
                            ("inFlight16", "16 in flight (events/s)"),
                            ("unheard", "emit, no listener (calls/s)"),
                            ("version", "app|version (calls/s)")):
            values = report["results"][name]
            print(f"{label:<28}{statistics.median(values):>12.0f}{min(values):>12.0f}"
                  f"{max(values):>12.0f}")


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        os.environ["LUMORA_DESKTOP_BIN"] = str(Path(sys.argv.pop(1)).resolve())
    harness.main()
