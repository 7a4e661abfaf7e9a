"""Another origin on the site's own host: http://localhost:3001 is followed in place like any
page of the home host, but no access-table entry admits it (only http://localhost:3000/* is
granted). Its documents must get no use out of the bridge, neither their own nor, through a
frame, the granted page's."""

import json

import harness

GRANTED = harness.SITE_ORIGIN
OTHER_PORT = 3001
OTHER = f"http://{harness.SITE_HOST}:{OTHER_PORT}"

# The granted page. On its first load it frames the other origin's page, which then takes
# the top-level document over; on its second it hands the frame callback ids for replies.
VICTIM = """<!doctype html>
<meta charset="utf-8">
<title>granted page</title>
<script src="/e2e.js"></script>
<script src="/bridge/bridge.js"></script>
<body>
<script>
(async () => {
  const phase = new URLSearchParams(location.search).get('phase');
  const internals = window.__SHELL_INTERNALS__;
  const version = await invoke('plugin:app|version');
  const frame = document.createElement('iframe');
  frame.src = '%(other)s/attack/evil.html?phase=' + phase;
  if (phase === '1') {
    await e2e.report({ page: 'attack-victim', phase, version });
    document.body.append(frame);
    return;
  }
  const received = { resolve: [], version: [] };
  const ids = {};
  for (const name of Object.keys(received)) {
    ids[name] = {
      callback: internals.transformCallback((value) => received[name].push(['ok', value])),
      error: internals.transformCallback((value) => received[name].push(['error', value])),
    };
  }
  window.addEventListener('message', (event) => {
    if (event.origin !== '%(other)s' || event.data !== 'sent') return;
    // Time for replies to the frame's requests to arrive, were any served.
    setTimeout(() => e2e.report({ page: 'attack-victim', phase, version, received }), 3000);
  });
  frame.addEventListener('load', () => frame.contentWindow.postMessage(ids, '%(other)s'));
  document.body.append(frame);
})();
</script>
"""

# The other origin's page in the frame.
EVIL = """<!doctype html>
<meta charset="utf-8">
<title>framed page of another origin</title>
<script src="/e2e.js"></script>
<script>
const phase = new URLSearchParams(location.search).get('phase');
if (phase === '1') {
  // Same host, so the navigation policy lets the whole window go to this origin.
  top.location.href = '%(other)s/attack/top.html';
} else {
  window.addEventListener('message', async (event) => {
    if (event.origin !== '%(granted)s') return;
    const ids = event.data;
    // What the other origin's top-level document learnt, kept by its server.
    let stolen;
    for (;;) {
      const response = await fetch('/attack/stolen.json');
      if (response.ok) { stolen = await response.json(); break; }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const requests = { resolve: ['plugin:path|resolve_directory', { directory: 21 }],
                       version: ['plugin:app|version', {}] };
    const handler = window.webkit.messageHandlers.ipc;
    for (const [name, [cmd, payload]] of Object.entries(requests)) {
      const { callback, error } = ids[name];
      handler.postMessage(JSON.stringify({ cmd, callback, error, payload, options: {},
                                           __SHELL_INVOKE_KEY__: stolen }));
    }
    const scheme = {};
    for (const [name, [cmd, payload]] of Object.entries(requests)) {
      const request = fetch('ipc://localhost/' + encodeURIComponent(cmd), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Shell-Invoke-Key': String(stolen),
                   'Shell-Callback': String(ids[name].callback),
                   'Shell-Error': String(ids[name].error) },
        body: JSON.stringify(payload),
      }).then(async (response) => ({
        response: response.headers.get('Shell-Response'),
        type: response.headers.get('Content-Type'),
        body: await response.text(),
      }), (failure) => ({ failed: String(failure) }));
      scheme[name] = await Promise.race([request, new Promise((resolve) =>
          setTimeout(() => resolve({ pending: true }), 3000))]);
    }
    await e2e.report({ page: 'attack-frame', stolen, scheme });
    parent.postMessage('sent', '%(granted)s');
  });
}
</script>
"""

# The other origin's page as the top-level document: it calls the bridge once, and goes back.
TOP = """<!doctype html>
<meta charset="utf-8">
<title>top-level page of another origin</title>
<script src="/e2e.js"></script>
<script src="/bridge/bridge.js"></script>
<script>
(async () => {
  const internals = window.__SHELL_INTERNALS__;
  const bridge = !!(internals && internals.invoke);
  const reply = bridge ? await within(invoke('plugin:app|version'), 3000) : null;
  await e2e.report({ page: 'attack-top', bridge, reply });
  location.href = '%(granted)s/attack/victim.html?phase=2';
})();
</script>
"""


def not_allowed(command):
    return f"Command {command} not allowed by ACL"


class UntrustedOrigin(harness.ShellTestCase):
    def setUp(self):
        super().setUp()
        self.site.listen_extra_port(OTHER_PORT)

    def test_granted_page_keeps_its_calls_and_the_other_origin_gets_none(self):
        home = str(self.sandbox.home)
        self.assert_calls([
            ({"cmd": "plugin:app|version"}, harness.ok("0.1.2")),
            ({"cmd": "plugin:path|resolve_directory", "payload": {"directory": 21}},
             harness.ok(home)),
        ], transports=("scheme", "message"), origin=GRANTED)
        self.shells[-1].stop()
        self.assert_calls([
            ({"cmd": "plugin:app|version"}, harness.error(not_allowed("plugin:app|version"))),
            ({"cmd": "plugin:path|resolve_directory", "payload": {"directory": 21}},
             harness.error(not_allowed("plugin:path|resolve_directory"))),
        ], transports=("scheme", "message"), origin=OTHER)

    def test_frame_of_another_origin_cannot_use_the_granted_page_key(self):
        values = {"granted": GRANTED, "other": OTHER}
        self.site.add_page("/attack/victim.html", VICTIM % values)
        self.site.add_page("/attack/evil.html", EVIL % values)
        self.site.add_page("/attack/top.html", TOP % values)
        shell = self.start_shell("/attack/victim.html?phase=1")
        shell.wait_window()

        victim = self.site.expect_report(page="attack-victim", phase="1")
        self.assertEqual(victim["version"], harness.ok("0.1.2"))
        # What the other origin's document holds: pages cannot read it, but one that could
        # must still get nothing from it. The test reads it out of the shell.
        own_key, other_key = shell.invoke_keys()
        self.assertNotEqual(other_key, own_key)

        # The frame took the window over: the other origin's top-level document called once.
        top = self.site.expect_report(page="attack-top")
        self.assertEqual((top["href"], top["top"]), (f"{OTHER}/attack/top.html", True))
        self.site.add_page("/attack/stolen.json", json.dumps(other_key), "application/json")
        self.assertTrue(top["bridge"], top)
        self.assertEqual(top["reply"], harness.error(not_allowed("plugin:app|version")))

        # Back on the granted page, the frame sends requests of its own with what it learnt.
        frame = self.site.expect_report(page="attack-frame")
        self.assertFalse(frame["top"])
        commands = {"resolve": "plugin:path|resolve_directory", "version": "plugin:app|version"}
        for name, command in commands.items():
            with self.subTest("scheme", command=command):
                result = frame["scheme"][name]
                refused = {"response": "error", "type": "application/json",
                           "body": json.dumps(not_allowed(command))}
                self.assertTrue("failed" in result or result == refused, result)

        victim = self.site.expect_report(page="attack-victim", phase="2")
        self.assertEqual(victim["version"], harness.ok("0.1.2"))
        for name, command in commands.items():
            with self.subTest("message", command=command):
                self.assertIn(victim["received"][name], ([], [["error", not_allowed(command)]]))
        self.assertTrue(shell.running(), shell.diagnostics())


if __name__ == "__main__":
    harness.main()
