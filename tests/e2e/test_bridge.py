"""The page bridge in the real web view: invoke over both transports, the access check on
the way, channels, and the page surface the scripts build."""

import json
import time

import harness


class Bridge(harness.ShellTestCase):
    def test_invoke_replies_and_errors(self):
        bad_directory = "invalid args `directory` for command `resolve_directory`: "
        self.assert_calls([
            ({"cmd": "plugin:app|version"}, harness.ok("0.1.2")),
            ({"cmd": "plugin:window|set_title", "payload": {"title": "x"}},
             harness.error("Command plugin:window|set_title not allowed by ACL")),
            ({"cmd": "plugin:tray|get_by_id", "payload": {"id": "x"}},
             harness.error("plugin tray not found")),
            ({"cmd": "plugin:app|register_listener", "payload": {}},
             harness.error("Command register_listener not found")),
            ({"cmd": "plugin:event|listen|extra", "payload": {}},
             harness.error("Command plugin:event|listen|extra not allowed by ACL")),
            ({"cmd": "plugin:path|resolve_directory", "payload": {"directory": "nope"}},
             lambda result: result["ok"] is False and result["error"].startswith(bad_directory)),
        ], transports=("scheme", "message"))

    def test_request_encoding_and_the_scheme_by_hand(self):
        shell = self.start_shell("/bridge/basic.html")
        shell.wait_window()
        report = self.site.expect_report(page="basic")
        self.assertEqual(report["rawBody"], {"ok": False, "error":
                         "invalid args `path` for command `basename`: command basename expected a "
                         "value for key path but the IPC call used a bytes payload"})
        self.assertEqual(report["arrayBody"], report["rawBody"], "an array is sent raw")
        self.assertEqual(report["mapBody"], {"ok": True, "value": "from-map"})
        self.assertEqual(report["toIpc"], {"ok": True, "value": "from-key"})
        self.assertEqual(report["noPayload"], {"ok": False, "error":
                         "invalid args `path` for command `basename`: command basename missing "
                         "required key path"})
        self.assertEqual(report["getMethod"], {"status": 405, "type": "text/plain",
                                               "body": "only POST and OPTIONS are allowed"})
        self.assertEqual(report["noHeaders"], {"status": 500, "type": "text/plain",
                                               "body": "missing Shell-Invoke-Key header"})
        self.assertEqual(report["textBody"]["status"], 500)
        self.assertTrue(report["textBody"]["body"].startswith("content type text/plain"), report["textBody"])
        self.assertTrue(report["textBody"]["body"].endswith(" is not implemented"), report["textBody"])

    def test_page_surface(self):
        shell = self.start_shell("/bridge/basic.html")
        shell.wait_window()
        report = self.site.expect_report(page="basic")
        self.assertTrue(report["invokeKept"])
        closed = {"writable": False, "enumerable": False, "configurable": False}
        self.assertEqual(report["invokeDescriptor"], closed)
        self.assertEqual(report["ipcDescriptor"], closed)
        self.assertIs(report["isShell"], True)
        self.assertEqual((report["windowLabel"], report["webviewLabel"]), ("main", "main"))
        self.assertEqual(report["pattern"], {"pattern": "brownfield"})
        self.assertTrue(report["patternFrozen"])
        self.assertEqual(report["path"], {"sep": "/", "delimiter": ":"})
        self.assertEqual(report["callbacks"], 0, "every settled call removed both callbacks")
        one_call = ["has id{0}", "set id{0}", "has id{1}", "set id{1}"]
        self.assertEqual(report["order"], [
            *[step.format(0, 1) for step in one_call],
            "get id0", "run id0", "delete id0", "delete id1", "resolved",
            *[step.format(2, 3) for step in one_call],
            "get id3", "run id3", "delete id3", "delete id2", "rejected",
        ], "each call's map traffic, as transformCallback(fn, true) for both ids gives it")

    def test_fallback_to_the_message_transport_is_for_good(self):
        shell = self.start_shell("/bridge/transport.html")
        shell.wait_window()
        report = self.site.expect_report(page="transport")
        self.assertEqual(report["overScheme"], {"ok": True, "value": "0.1.2"})
        self.assertEqual(report["emptyJson"], {"ok": True, "value": "b.txt"})
        self.assertEqual(report["afterFailure"], {"ok": True, "value": "0.1.2"})
        self.assertEqual(report["later"], {"ok": True, "value": "b.txt"})
        self.assertEqual(report["denied"], {"ok": False, "error": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(report["fetchMissing"], {"ok": False, "error": "data not found"})
        self.assertEqual(report["fetchNoHeader"], {"ok": False, "error": "missing channel id header"})
        # Only the failed request tried the scheme; every later one used the message handler.
        self.assertEqual(report["refused"], 1)
        self.assertEqual(report["warnings"],
                         ["IPC custom protocol failed, Shell will now use the postMessage interface instead"])

    def test_wrong_invoke_key_gets_no_reply_and_one_line_each(self):
        shell = self.start_shell("/bridge/keys.html")
        shell.wait_window()
        report = self.site.expect_report(page="keys")
        self.assertEqual(report["replies"], [], "neither dropped request may be answered")
        self.assertEqual(len(report["consoleErrors"]), 1, report["consoleErrors"])
        self.assertIn("missing field `__SHELL_INVOKE_KEY__`", report["consoleErrors"][0])
        # No response: the forged fetch fails at the network level (nothing was answered).
        self.assertTrue(str(report["schemeResult"]).startswith("failed: "), report["schemeResult"])
        self.assertEqual(report["after"], {"ok": True, "value": "0.1.2"})
        lines = [line for line in shell.stderr.splitlines() if "invoke key" in line]
        self.assertEqual(len(lines), 2, shell.stderr)
        self.assertNotIn("00000000000000000000", shell.stderr)

    def test_frames_get_no_bridge(self):
        # A frame of the page's own origin and one of another origin (same host, port 3001).
        cross_port = self.site.listen_extra_port(3001)
        shell = self.start_shell(f"/bridge/frame-parent.html?cross={cross_port}")
        shell.wait_window()
        reports = {report["href"]: report for report in
                   (self.site.expect_report(page="frame-child") for _ in range(2))}
        same = reports[self.site.url("/bridge/frame-child.html")]
        cross = reports[f"http://{harness.SITE_HOST}:{cross_port}/bridge/frame-child.html"]
        for name, report in (("same origin", same), ("other origin", cross)):
            with self.subTest(name):
                self.assertFalse(report["top"])
                self.assertEqual((report["internals"], report["ipc"], report["isShell"]),
                                 ("undefined", "undefined", "undefined"))
                # The engine's message handler does reach frames; what keeps them out is the
                # key, so the frame's guessed key is refused like any wrong key, on either
                # transport: no reply, and the scheme request fails at the network level.
                self.assertIs(report["handler"], True)
                self.assertIn("failed", report["scheme"], report["scheme"])
        self.assertEqual(same["parentBridge"], "object")
        self.assertEqual(cross["parentBridge"], "blocked")
        count = lambda: len([line for line in shell.stderr.splitlines() if "invoke key" in line])
        harness.wait_for(lambda: count() >= 4, what="the dropped-request lines",
                         diagnostics=shell.diagnostics)
        self.assertEqual(count(), 4, shell.stderr)

    def test_reload_starts_a_fresh_bridge(self):
        shell = self.start_shell("/bridge/reload.html")
        shell.wait_window()
        first = self.site.expect_report(page="reload")
        self.assertEqual((first["load"], first["before"], first["after"]), (1, 0, 2))
        second = self.site.expect_report(page="reload")
        self.assertEqual(second["load"], 2)
        self.assertEqual(second["before"], 0, "the callback registry starts empty")
        self.assertEqual(second["label"], "main")
        self.assertEqual(second["version"], {"ok": True, "value": "0.1.2"})

    def test_drag_region_presses(self):
        shell = self.start_shell("/bridge/drag.html")
        window = shell.wait_window()
        self.site.expect_report(page="drag-ready")
        width, height = window.client_size()

        window.click(width // 2, height // 4)  # on the region, outside the button
        seen = self.site.expect_report(page="mousedown-seen")
        self.assertEqual((seen["id"], seen["prevented"]), ("region", True))

        window.click(120, 70)  # the button inside the region: left alone
        seen = self.site.expect_report(page="mousedown-seen")
        self.assertEqual((seen["id"], seen["prevented"]), ("button", False))
        self.assertEqual(self.site.expect_report(page="mousedown")["id"], "button")

        window.move_mouse(width // 2, height // 4)
        harness._x_tool("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
        # The first press sends the refused drag, the second the granted toggle of
        # maximisation. The drag script observes its own call, so the page hears of no
        # unhandled rejection for either: one is reported when the task that settled it ends,
        # long before this wait is over. (A page cannot watch the bridge's own requests.)
        time.sleep(1.5)
        self.assertEqual(self.site.reports(page="unhandled-rejection"), [])
        self.assertEqual(self.site.reports(page="request"), [])

    def test_new_window_link_goes_to_the_opener(self):
        shell = self.start_shell("/bridge/link.html")
        window = shell.wait_window()
        self.site.expect_report(page="link-ready")
        width, height = window.client_size()
        window.click(width // 2, height // 2)
        self.assertTrue(self.site.expect_report(page="click")["prevented"])
        # The opener hands the URL to the default handler.
        self.assertEqual(self.sandbox.wait_launches(1),
                         [{"program": "xdg-open",
                           "args": [self.site.other_url("/bridge/elsewhere.html?q=1#f")]}])
        self.assertFalse(self.site.requests(path="/bridge/elsewhere.html"),
                         "the link must not load in the shell")


if __name__ == "__main__":
    harness.main()
