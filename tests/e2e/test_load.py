"""Load: a page that keeps a thousand calls in flight settles every one of them once, with its
own answer, while the shell's memory stays flat; menu clicks streamed down channels arrive
complete, in index order, with one end message each.

Only faults fail these tests. The timings (the longest gap between a page timer's ticks, the
call latency, the run time) are printed for the record, not held to a bound: the machine is
shared, and speed belongs to the benchmarks. A gap of several seconds is a hang, and fails.

LUMORA_E2E_LOAD_CALLS changes the number of calls (default 100 000), LUMORA_E2E_LOAD_CLICKS
the number of clicks per channel (default 10 000)."""

import ctypes
import ctypes.util
import os
import sys
import time

import harness

CALLS = int(os.environ.get("LUMORA_E2E_LOAD_CALLS", "100000"))
CLICKS = int(os.environ.get("LUMORA_E2E_LOAD_CLICKS", "10000"))
IN_FLIGHT = 1000
CHECKPOINT = 10000
HANG_MS = 5000  # a page timer held up this long means something hangs
RUN_TIMEOUT = 900.0 * float(os.environ.get("LUMORA_E2E_TIMEOUT_SCALE", "1"))


def resident_kib(pid):
    """VmRSS of a process, in KiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise harness.HarnessError(f"no VmRSS for process {pid}")


def press_chords(keys, times):
    """Presses Control with each of `keys` (key names) in turn, `times` over, through the X
    test extension: xdotool takes a couple of milliseconds a chord, this takes microseconds."""
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    with harness._XConnection() as x:
        x.lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.lib.XStringToKeysym.restype = ctypes.c_ulong
        x.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        code = lambda name: x.lib.XKeysymToKeycode(x.dpy, x.lib.XStringToKeysym(name.encode()))
        control, codes = code("Control_L"), [code(key) for key in keys]
        for round_ in range(times):
            for key in codes:
                for keycode, down in ((control, 1), (key, 1), (key, 0), (control, 0)):
                    xtst.XTestFakeKeyEvent(x.dpy, keycode, down, 0)
            if round_ % 100 == 99:
                x.lib.XSync(x.dpy, 0)
        x.lib.XSync(x.dpy, 0)


def record(line):
    sys.stderr.write(f"[load] {line}\n")
    sys.stderr.flush()


class Calls(harness.ShellTestCase):
    def run_load(self, transport, total):
        checkpoint = min(CHECKPOINT, total)
        shell = self.start_shell(f"/load/calls.html?total={total}&inflight={IN_FLIGHT}"
                                 f"&checkpoint={checkpoint}&transport={transport}")
        shell.wait_window()
        began = time.monotonic()
        rss = {}
        if checkpoint < total:
            self.site.expect_report(RUN_TIMEOUT, shell=shell, page="load-checkpoint")
            rss["checkpoint"] = resident_kib(shell.pid)
            self.site.add_page("/load/continue", "go on")
        report = self.site.expect_report(RUN_TIMEOUT, shell=shell, page="load-done")
        rss["end"] = resident_kib(shell.pid)
        seconds = time.monotonic() - began
        stuck = self.site.reports(page="load-stuck")
        self.assertEqual(stuck, [], "calls stopped settling")

        record(f"{transport}: {total} calls, {IN_FLIGHT} in flight, {seconds:.1f} s "
               f"({report['elapsedMs'] / 1000:.1f} s in the page); UI process RSS "
               f"{rss.get('checkpoint', '-')} KiB after {checkpoint}, {rss['end']} KiB at the "
               f"end; longest timer gap {report['longestGapMs']:.0f} ms; latency p50 "
               f"{report['p50Ms']:.0f} ms, p99 {report['p99Ms']:.0f} ms, max "
               f"{report['maxMs']:.0f} ms")

        self.assertEqual((report["never"], report["twice"], report["unknownCallbacks"]),
                         (0, 0, 0), "every call settles exactly once")
        self.assertEqual(report["successes"] + report["failures"], total)
        self.assertEqual((report["wrongCount"], report["wrong"]), (0, []),
                         "a call settled with another call's answer or a wrong one")
        self.assertEqual(report["callbacksLeft"], 0, "settled calls leave no callbacks behind")
        self.assertEqual(report["warnings"], [], "the bridge changed transport or complained")
        self.assertLess(report["longestGapMs"], HANG_MS, "the page's timer stalled: a hang")
        self.assertTrue(shell.running(), shell.diagnostics())
        # A sanitized build holds freed memory back (AddressSanitizer's quarantine, 256 MiB),
        # so there its growth says nothing about ours; its leak check at exit does instead.
        if "checkpoint" in rss and not shell.sanitized():
            self.assertLessEqual(rss["end"], rss["checkpoint"] * 1.10,
                                 f"the UI process grew from {rss['checkpoint']} KiB after "
                                 f"{checkpoint} calls to {rss['end']} KiB after {total}")

    def test_calls_over_the_scheme_settle_once_and_memory_stays_flat(self):
        self.run_load("scheme", CALLS)

    def test_calls_over_the_message_transport_settle_once(self):
        # Replies by script, objects through one-off channels; a fifth of the scheme run.
        self.run_load("message", max(CALLS // 5, 1))


class CallbackIds(harness.ShellTestCase):
    # With two thousand callbacks registered at a time, a hundred thousand calls draw a
    # random id already in use about once in ten runs; the page forces that draw here.
    PAGE = """<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script><script>
(async () => {
  const internals = window.__SHELL_INTERNALS__;
  // The random source hands out 7, 8, then 7, 8 again while those are registered, then 9, 10...
  const draws = [7, 8, 7, 8];
  let next = 9;
  crypto.getRandomValues = (array) => { array[0] = draws.length ? draws.shift() : next++; return array; };
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
  const within = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r("pending"), 3000))]);
  const first = settle(internals.invoke("plugin:path|join", { paths: ["first"] }));
  const second = settle(internals.invoke("plugin:path|join", { paths: ["second"] }));
  e2e.report({ page: "ids", first: await within(first), second: await within(second),
               left: internals.callbacks.size });
})();
</script>"""

    def test_an_id_in_use_is_never_handed_out_again(self):
        self.site.add_page("/ids.html", self.PAGE)
        shell = self.start_shell("/ids.html")
        shell.wait_window()
        report = self.site.expect_report(page="ids")
        self.assertEqual((report["first"], report["second"], report["left"]),
                         ({"ok": "first"}, {"ok": "second"}, 0))


class Channels(harness.ShellTestCase):
    def test_clicks_stream_down_channels_complete_and_end_once(self):
        shell = self.start_shell(f"/load/clicks.html?clicks={CLICKS}")
        window = shell.wait_window()
        self.site.expect_report(page="clicks-ready")
        window.focus()
        # On a busy machine a release may come late enough for the server to repeat the key.
        harness.x_tool("xset", "r", "off", check=True)
        self.addCleanup(harness.x_tool, "xset", "r", "on")
        began = time.monotonic()
        # The two items' accelerators, in turn: a small message, then a parked one.
        press_chords(["k", "l"], CLICKS)
        self.site.add_page("/load/clicks-sent", "sent")
        report = self.site.expect_report(RUN_TIMEOUT, shell=shell, page="clicks-done")
        seconds = time.monotonic() - began
        record(f"channels: {CLICKS} clicks on each of a small and a parked channel, "
               f"{seconds:.1f} s")
        expected = {"received": CLICKS, "missing": 0, "duplicates": 0, "outOfRange": 0,
                    "wrongMessages": 0, "ends": [CLICKS]}
        for name in ("small", "parked"):
            with self.subTest(channel=name):
                got = dict(report[name])
                out_of_order = got.pop("outOfOrder")
                self.assertEqual(got, expected)
                if name == "small":
                    # Small messages arrive in sending order; parked ones may overtake.
                    self.assertEqual(out_of_order, 0)
        self.assertTrue(shell.running(), shell.diagnostics())


if __name__ == "__main__":
    harness.main()
