"""Where the invoke key goes: only into requests, never through anything a page script can
replace or hook, and only in documents whose own origin the access table admits, whatever
their address says."""

import json

from hostile import HostileCase, harness

# A page of the site's origin that turns itself into a blob: document of the same origin and
# calls the bridge there over both transports.
BLOB = """<!doctype html>
<meta charset="utf-8">
<title>blob maker</title>
<script>
const inner = `<!doctype html><script>
(async () => {
  const internals = window.__SHELL_INTERNALS__;
  const settle = (p) => Promise.race([
    p.then((value) => ({ ok: value }), (error) => ({ error })),
    new Promise((resolve) => setTimeout(() => resolve({ noReply: true }), 3000))]);
  const scheme = await settle(internals.invoke('plugin:path|basename', { path: '/a/b.txt' }));
  const meta = document.createElement('meta');
  meta.httpEquiv = 'Content-Security-Policy';
  meta.content = 'connect-src http: https:';
  document.head.appendChild(meta);
  const message = await settle(internals.invoke('plugin:path|basename', { path: '/a/b.txt' }));
  fetch('%(origin)s/report', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ page: 'blob', href: location.href, origin: self.origin, scheme, message }) });
})();
<\\/script>`;
location.href = URL.createObjectURL(new Blob([inner], { type: 'text/html' }));
</script>
"""


class InvokeKey(HostileCase):
    def test_a_page_that_hooks_everything_never_sees_the_key(self):
        shell = self.start_shell("/hostile/hooks.html")
        shell.wait_window()
        report = self.site.expect_report(page="hooks")
        keys = shell.invoke_keys()
        expected = [{"ok": "0.1.2"}, {"ok": "b.txt"}, {"ok": "c.txt"}]
        for transport in ("scheme", "message", "again"):
            with self.subTest("the calls still succeed", transport=transport):
                self.assertEqual(report[transport], expected)
        # Only the calls in flight at the switch tried the scheme: once switched, the bridge
        # stays on messages, hooks or not.
        switched, later = report["refused"]
        self.assertIn(switched, (1, 2, 3))
        self.assertEqual(later, switched)
        seen = "\n".join(report["seen"])
        # The hooks were called (they are not dead code) but never with a key.
        self.assertIn("shell-callback", seen.lower())
        for key in keys:
            self.assertNotIn(key, seen)
        self.assertTrue(shell.running(), shell.diagnostics())

    def test_an_opaque_document_of_the_site_is_refused_on_both_transports(self):
        # The call page served sandboxed: its origin is "null", whatever its address.
        sandboxed = (harness.SITE_DIR / "bridge" / "calls.html").read_text()
        self.site.add_page("/hostile/sandboxed-calls.html", sandboxed,
                           headers={"Content-Security-Policy": "sandbox allow-scripts"})
        page = self.site.call_page([
            {"cmd": "plugin:path|resolve_directory", "payload": {"directory": 21},
             "transport": "scheme"},
            {"cmd": "plugin:path|resolve_directory", "payload": {"directory": 21},
             "transport": "message"},
        ]).replace("/bridge/calls.html", "/hostile/sandboxed-calls.html")
        shell = self.start_shell(page)
        shell.wait_window()
        results = self.site.expect_calls(page)
        self.assertEqual(results, [
            {**harness.error("Origin header is not a valid URL"), "transport": "scheme"},
            # It holds the key no request is served with.
            {**harness.error("Command plugin:path|resolve_directory not allowed by ACL"),
             "transport": "message"},
        ])

    def test_a_blob_document_of_the_site_is_served_on_both_transports(self):
        self.site.add_page("/hostile/blob.html", BLOB % {"origin": harness.SITE_ORIGIN})
        shell = self.start_shell("/hostile/blob.html")
        shell.wait_window()
        report = self.site.expect_report(page="blob")
        self.assertTrue(report["href"].startswith("blob:" + harness.SITE_ORIGIN + "/"), report)
        self.assertEqual(report["origin"], harness.SITE_ORIGIN)
        self.assertEqual((report["scheme"], report["message"]), ({"ok": "b.txt"}, {"ok": "b.txt"}))


if __name__ == "__main__":
    harness.main()
