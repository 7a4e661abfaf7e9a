"""Faults around the shell, and what it does about each:

| Fault                                          | The shell                                              |
|------------------------------------------------|--------------------------------------------------------|
| web process killed with 1000 calls in flight   | keeps running, loads the page again, answers its calls |
| no session bus                                 | theme is "light", reveal_item_in_dir fails with the    |
|                                                | bus's connection error                                 |
| standard input, output and error closed        | starts, with all three on /dev/null, and works         |
| the data directory's disk full (cookies and    | keeps running and answering, keeps frames of other     |
| the engine's compiled frame rules)             | hosts out (rules in the runtime directory instead),    |
|                                                | and ends with status 0                                 |
| no desktop launcher on PATH                    | open_url fails with the system error: test_opener.py   |
| data directory that cannot be made             | exit 101 with the system error: test_data_directory.py |
"""

import os
import signal
import subprocess

import harness

# GIO's text for an address whose socket does not exist.
NO_BUS = "Could not connect: No such file or directory"


def in_mount_namespace(script):
    """A wrapper that runs `script` (sh) as root in a mount namespace of its own, then execs
    the shell; the namespace's mounts go when the shell does."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            script + '\nexec "$@"', "sh"]


def needs_mount_namespace(test):
    if os.geteuid() != 0:
        test.skipTest("mounting a file system for the shell needs root")
    probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
    if probe.returncode != 0:
        test.skipTest(f"no mount namespace here: {probe.stderr.decode().strip()}")


def problems(stderr):
    """Lines of the shell's standard error that tell of a fault in it."""
    marks = ("CRITICAL", "Segmentation", "Aborted", "terminate called", "AddressSanitizer")
    return [line for line in stderr.splitlines() if any(mark in line for mark in marks)]


class WebProcessKilled(harness.ShellTestCase):
    def test_calls_in_flight_are_dropped_and_the_page_comes_back(self):
        for transport in ("scheme", "message"):
            with self.subTest(transport=transport):
                shell = self.start_shell(f"/faults/flood.html?transport={transport}")
                shell.wait_window()
                first = self.site.expect_report(page="flood")
                self.assertEqual(first["wrong"], 0, first)
                web = harness.wait_for(lambda: shell.web_processes(),
                                       what="the engine's web process",
                                       diagnostics=shell.diagnostics)
                # The flood goes on after its report: a thousand calls are in flight now.
                for pid in web:
                    os.kill(pid, signal.SIGKILL)
                again = self.site.expect_report(page="flood")
                self.assertEqual((again["settled"], again["wrong"]), (2000, 0), again)
                self.assertTrue(shell.running(), shell.diagnostics())
                self.assertFalse(set(shell.web_processes()) & set(web))
                self.assertEqual(problems(shell.stderr), [])
                shell.stop()


class NoSessionBus(harness.ShellTestCase):
    def test_theme_is_light_and_reveal_fails_with_the_bus_error(self):
        existing = self.sandbox.home / "file.txt"
        existing.write_text("x")
        nowhere = f"unix:path={self.sandbox.root / 'no-bus'}"
        reveal = "plugin:opener|reveal_item_in_dir"
        self.assert_calls([
            ({"cmd": "plugin:window|theme"}, harness.ok("light")),
            ({"cmd": reveal, "payload": {"paths": [str(existing)]}}, harness.error(NO_BUS)),
            ({"cmd": reveal, "payload": {"paths": []}}, harness.error(NO_BUS)),
            ({"cmd": "plugin:app|version"}, harness.ok("0.1.2")),
        ], env={"DBUS_SESSION_BUS_ADDRESS": nowhere})
        shell, = self.shells
        self.assertTrue(shell.running(), shell.diagnostics())
        self.assertEqual(problems(shell.stderr), [])


class ClosedStandardStreams(harness.ShellTestCase):
    def test_start_up_works_with_the_three_on_dev_null(self):
        page = self.site.call_page([
            {"cmd": "plugin:app|version"},
            {"cmd": "plugin:path|dirname", "payload": {"path": "/"}},
            {"cmd": "plugin:opener|open_url", "payload": {"url": "https://example.org/"}},
        ])
        shell = self.start_shell(url=self.site.url(page),
                                 wrapper=["sh", "-c", 'exec 0<&- 1>&- 2>&-\nexec "$@"', "sh"])
        window = shell.wait_window()
        results = self.site.expect_calls(page)
        self.assertEqual([{k: v for k, v in r.items() if k != "transport"} for r in results], [
            harness.ok("0.1.2"), harness.error("path does not have a parent"), harness.ok(None)])
        self.assertEqual(self.sandbox.wait_launches(1),
                         [{"program": "xdg-open", "args": ["https://example.org/"]}])
        # Had they stayed closed, the first files the process opened would have taken them.
        self.assertEqual([os.readlink(f"/proc/{shell.pid}/fd/{fd}") for fd in (0, 1, 2)],
                         ["/dev/null"] * 3)
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0)


class DiskFull(harness.ShellTestCase):
    # With the disk full the engine cannot store its compiled frame rules either; a frame of
    # another host must stay out all the same.
    PAGE = """<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script>
<iframe src="http://127.0.0.1:3000/frame/away.html?embedded"></iframe><script>
(async () => {
  // 64 cookies of 1 KiB that outlive the session: the engine writes each to its cookie file.
  const value = "v".repeat(1000);
  for (let i = 0; i < 64; i++) {
    document.cookie = `full${i}=${value}; Max-Age=86400; Path=/`;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const count = document.cookie.split("; ").filter((c) => c.startsWith("full")).length;
  const version = await window.__SHELL_INTERNALS__.invoke("plugin:app|version");
  e2e.report({ page: "cookies", count, version });
})();
</script>"""

    # (what the tmpfs under the data directory holds when the shell starts, its size)
    CASES = [
        ("filled up before the shell starts", "16k", True),
        ("filled up by the cookies", "64k", False),
    ]

    def test_the_shell_keeps_running_and_other_hosts_frames_stay_out(self):
        needs_mount_namespace(self)
        self.site.add_page("/cookies.html", self.PAGE)
        directory = self.sandbox.data_dir
        directory.mkdir(mode=0o700, exist_ok=True)
        for name, size, prefill in self.CASES:
            with self.subTest(name):
                script = f'mount -t tmpfs -o size={size},mode=0700 full "{directory}" || exit 1'
                if prefill:
                    script += f'\ndd if=/dev/zero of="{directory}/filler" bs=1k 2>/dev/null'
                shell = self.start_shell("/cookies.html", wrapper=in_mount_namespace(script))
                window = shell.wait_window()
                report = self.site.expect_report(page="cookies")
                # The engine keeps the cookies in memory whatever the file gets.
                self.assertEqual((report["count"], report["version"]), (64, "0.1.2"))
                self.assertTrue(shell.running(), shell.diagnostics())
                # The fault did happen: the file system is full (seen through the shell's
                # own mount namespace), and the cookie file got less than the cookies.
                seen = f"/proc/{shell.pid}/root{directory}"
                self.assertEqual(os.statvfs(seen).f_bavail, 0)
                self.assertLess(os.path.getsize(f"{seen}/cookies"), 64 * 1000)
                if prefill:
                    # Nothing fits under the data directory: the rules went to the runtime one.
                    rules = self.sandbox.runtime_dir / harness.APP_IDENTIFIER / "content-rules"
                    self.assertTrue(rules.is_dir() and any(rules.iterdir()), rules)
                self.assertEqual(self.site.requests(path="/frame/away.html"), [])
                self.assertEqual(self.sandbox.launches(), [])
                # A reload still loads the page, and closing still ends the shell cleanly.
                window.focus()
                window.key("F5")
                self.site.expect_report(page="cookies")
                window.request_close()
                self.assertEqual(shell.wait_exit(), 0, shell.diagnostics())
                self.assertEqual(problems(shell.stderr), [])


if __name__ == "__main__":
    harness.main()
