"""The engine's sandbox: wherever bubblewrap can start, the web process that runs the site is
in bubblewrap (its own pid, mount and network namespaces, no new privileges, a seccomp
filter); where it cannot, the shell starts without it and says why in one line.

Every other end-to-end test runs sandboxed as well: the harness fails a test whose shell
started without the sandbox on a machine where bubblewrap works."""

import os
import subprocess
import time
from pathlib import Path

import harness

CALLS = [({"cmd": "plugin:app|version"}, harness.ok("0.1.2")),
         ({"cmd": "plugin:app|name"}, harness.ok("Lumora"))]


def status_fields(pid):
    text = Path(f"/proc/{pid}/status").read_text()
    return dict(line.split(":\t", 1) for line in text.splitlines() if ":\t" in line)


def namespaces(pid):
    return {kind: os.readlink(f"/proc/{pid}/ns/{kind}") for kind in ("pid", "mnt", "net")}


class Sandboxed(harness.ShellTestCase):
    def test_web_process_is_confined_and_both_transports_answer(self):
        if not harness.bubblewrap_usable():
            self.skipTest("bubblewrap cannot start here")
        secret = self.sandbox.home / "Documents" / "letter.txt"
        secret.parent.mkdir()
        secret.write_text("not for the site")
        self.assert_calls(CALLS, transports=("scheme", "message"))
        shell = self.shells[-1]
        web = harness.wait_for(shell.web_processes, what="the engine's web process",
                               diagnostics=shell.diagnostics)
        own = namespaces(shell.pid)
        for pid in web:
            with self.subTest(pid=pid):
                theirs = namespaces(pid)
                for kind in own:
                    self.assertNotEqual(theirs[kind], own[kind], f"{kind} namespace shared")
                fields = status_fields(pid)
                self.assertEqual(fields["NoNewPrivs"].strip(), "1")
                self.assertEqual(fields["Seccomp"].strip(), "2")  # a filter
                # The user's files are out of its sight.
                self.assertTrue(secret.exists())
                self.assertFalse(Path(f"/proc/{pid}/root{secret}").exists())
        self.assertNotIn(harness.SANDBOX_OFF, shell.stderr)


    def test_a_file_picked_in_the_engines_chooser_is_read_by_the_page(self):
        # The sandboxed web process cannot see the home folder; the file the user picks
        # reaches the page all the same.
        if not harness.bubblewrap_usable():
            self.skipTest("bubblewrap cannot start here")
        picked = self.sandbox.home / "picked.txt"
        picked.write_text("from the home folder")
        self.site.add_page("/pick.html", """<!doctype html><meta charset="utf-8">
<script src="/e2e.js"></script>
<input type="file" id="f" style="position:fixed;left:0;top:0;width:100vw;height:100vh">
<script>
document.getElementById("f").onchange = async (event) => {
  const file = event.target.files[0];
  try { e2e.report({page: "picked", name: file.name, text: await file.text()}); }
  catch (error) { e2e.report({page: "picked", error: String(error)}); }
};
addEventListener("load", () => e2e.report({page: "ready"}));
</script>""")
        shell = self.start_shell("/pick.html")
        window = shell.wait_window()
        if shell.sanitized():
            # The toolkit's file chooser leaks strings of its own at exit, and under the
            # sanitizers its location entry is not yet realised when the keys arrive; what
            # the test proves is the engine's sandbox, which the other tests cover there.
            self.skipTest("the toolkit's file chooser under the sanitizers")
        self.site.expect_report(page="ready")
        window.click(640, 400)
        harness.wait_for(lambda: len(shell.windows()) > 1, what="the file chooser",
                         diagnostics=shell.diagnostics)
        chooser = next(w for w in shell.windows() if w.id != window.id)
        harness.wait_for(chooser.is_visible, what="the file chooser shown",
                         diagnostics=shell.diagnostics)
        chooser.focus()
        time.sleep(0.5)
        for keys in (("key", "ctrl+l"), ("type", str(picked)), ("key", "Return")):
            time.sleep(0.3)
            harness.x_tool("xdotool", *keys)
        report = self.site.expect_report(page="picked")
        self.assertEqual((report.get("name"), report.get("text"), report.get("error")),
                         ("picked.txt", "from the home folder", None))


class WithoutBubblewrap(harness.ShellTestCase):
    # What a mount namespace puts over the engine's helpers: bubblewrap itself, or the D-Bus
    # proxy the engine runs in it first, made unusable.
    HIDINGS = {
        "bubblewrap not executable": ("mount --bind /dev/null /usr/bin/bwrap",
                                      "/usr/bin/bwrap"),
        "bubblewrap fails": ("printf '#!/bin/sh\\nexit 1\\n' >\"$0\" && chmod 755 \"$0\" && "
                             "mount --bind \"$0\" /usr/bin/bwrap", "exited with status 1"),
        "no D-Bus proxy": ("mount --bind /dev/null /usr/bin/xdg-dbus-proxy",
                           "/usr/bin/xdg-dbus-proxy"),
    }

    def test_starts_unsandboxed_with_one_line_saying_why(self):
        if os.geteuid() != 0 or subprocess.run(["unshare", "--mount", "true"]).returncode:
            self.skipTest("hiding bubblewrap needs root for a mount namespace")
        for name, (hide, reason) in self.HIDINGS.items():
            with self.subTest(name):
                fake = self._tmp / "fake-bwrap"
                wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           hide + ' && shift && exec "$@"', str(fake), "sh"]
                page = self.site.call_page([call for call, _ in CALLS])
                shell = self.start_shell(page, wrapper=wrapper)
                shell.sandbox_expected = False
                shell.wait_window()
                results = self.site.expect_calls(page)
                self.assertEqual([{k: v for k, v in r.items() if k != "transport"}
                                  for r in results], [expected for _, expected in CALLS])
                lines = [line for line in shell.stderr.splitlines()
                         if harness.SANDBOX_OFF in line]
                self.assertEqual(len(lines), 1, shell.stderr)
                self.assertIn(reason, lines[0])
                web = harness.wait_for(shell.web_processes, what="the engine's web process")
                for pid in web:
                    self.assertEqual(namespaces(pid)["pid"], namespaces(shell.pid)["pid"])
                self.assertTrue(shell.running(), shell.diagnostics())
                shell.stop()


if __name__ == "__main__":
    harness.main()
