"""Hostile texts where the shell writes a page's text into a script it evaluates in the page:
event names (refused), event payloads and target labels, menu item ids and texts, click
messages, and error texts that quote the page's input, over both transports. Each arrives
exactly as sent and no smuggled script runs (a canary global stays empty)."""

import json

from hostile import HostileCase, harness

RULE = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."

# Texts that would run `window.__injected.push(...)` were they pasted into a script unescaped.
EVIL = [
    "');window.__injected.push('single');('",
    '");window.__injected.push("double");("',
    "</script><script>window.__injected.push('tag')</script>",
    "\u2028window.__injected.push('ls')\u2029",
    "\n})();window.__injected.push('newline');(function(){\r",
    "\\');window.__injected.push('backslash');//",
    "`${window.__injected.push('template')}`",
    "*/window.__injected.push('comment')/*",
]
ALL = "".join(EVIL)
LABEL = "main'\"</script>\u2028\n" + EVIL[0]
PAYLOAD = {"texts": EVIL, ALL: [ALL, {"\u2028": "\u2029", "</script>": None}], "n": 1.5}

# Event names with quotes and line breaks are refused before anything is written anywhere.
BAD_NAMES = ["a'b", 'a"b', "a\nb", "a\rb", "a\u2028b", "</script>", "a\\b", "a b", "a\u0000b",
             EVIL[0]]

ACCELERATORS = ["Ctrl + Shift + J", "Ctrl + Shift + L"]


class HostileTexts(HostileCase):
    def test_event_names_with_quotes_and_line_breaks_are_refused(self):
        table = []
        for name in BAD_NAMES:
            for cmd, payload in (
                    ("listen", {"event": name, "target": {"kind": "Any"}, "handler": 1}),
                    ("unlisten", {"event": name, "eventId": 1}),
                    ("emit", {"event": name, "payload": ALL}),
                    ("emit_to", {"target": {"kind": "Any"}, "event": name})):
                table.append(({"cmd": f"plugin:event|{cmd}", "payload": payload},
                              harness.error(f"invalid args `event` for command `{cmd}`: {RULE}")))
        self.assert_calls(table, transports=("scheme", "message"))

    def test_texts_reach_the_page_unchanged_and_run_nothing(self):
        long_id = "long-" + ALL * (9000 // len(ALL) + 1)  # a click message past the inline limit
        items = [{"id": text, "text": text, "accelerator": ACCELERATORS[0] if i == 0 else None}
                 for i, text in enumerate(EVIL)]
        items.append({"id": long_id, "text": "&" + ALL, "accelerator": ACCELERATORS[1]})
        # Enough ids for the items reply to pass the size past which a reply by script is
        # handed to the page's JSON parser instead of being written out.
        items += [{"id": f"{i}{ALL * 2}", "text": ALL} for i in range(12)]
        targets = [{"kind": "Any"}, {"kind": "Window", "label": LABEL},
                   {"kind": "AnyLabel", "label": LABEL}]
        plan = {
            "listen": [{"event": "hostile", "target": t} for t in targets],
            # emit reaches all three; emit_to the evil label reaches the Window and AnyLabel
            # listeners and Any.
            "emits": [["plugin:event|emit", {"event": "hostile", "payload": PAYLOAD}],
                      ["plugin:event|emit_to", {"target": {"kind": "Window", "label": LABEL},
                                                "event": "hostile", "payload": EVIL}]],
            "expectDeliveries": 6,
            "calls": [["plugin:window|title", {"label": LABEL}],
                      ["plugin:menu|new", {"kind": ALL}],
                      ["plugin:opener|open_url", {"url": ALL}],
                      ["plugin:event|emit_to", {"target": {"kind": ALL}, "event": "x"}],
                      ["plugin:path|basename", {"path": "/a/" + ALL.replace("/", "")}]],
            "menu": {"items": items, "setText": ALL + "_&&"},
        }
        self.site.add_page("/hostile/inject.json", json.dumps(plan), "application/json")
        shell = self.start_shell("/hostile/inject.html?plan=/hostile/inject.json")
        window = shell.wait_window()

        ids = [it["id"] for it in items]
        texts = [it["text"] for it in items]
        kinds = "`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"
        events = "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"
        expected_calls = [
            {"error": "window not found"},
            {"error": f"invalid args `kind` for command `new`: unknown variant `{ALL}`, expected one of {kinds}"},
            {"error": f"Not allowed to open url {ALL}"},
            {"error": f"invalid args `target` for command `emit_to`: unknown variant `{ALL}`, expected one of {events}"},
            {"ok": ALL.replace("/", "")},
        ]
        for phase in ("scheme", "message"):
            report = self.site.expect_report(page="inject", phase=phase)
            with self.subTest(phase):
                self.assertEqual(report["injected"], [])
                self.assertTrue(report["bar"].get("ok"), report["bar"])
                self.assertEqual(report["setBar"], {"ok": None})
                self.assertTrue(all("ok" in i for i in report["ids"]), report["ids"])
                self.assertEqual(report["records"], targets, "the listen script wrote the target as given")
                self.assertEqual(report["results"][:2], [{"ok": None}, {"ok": None}])
                self.assertEqual(report["results"][2:], expected_calls)
                # (Object keys may come back in another order: JSON objects have none.)
                text = lambda value: json.dumps(value, sort_keys=True)
                got = sorted((d["listener"], text(d["payload"])) for d in report["deliveries"])
                self.assertEqual(got, sorted((listener, text(payload)) for listener in range(3)
                                             for payload in (PAYLOAD, EVIL)))
                self.assertTrue(all(d["event"] == "hostile" for d in report["deliveries"]))
                children = report["children"]["ok"]
                self.assertEqual([c[1] for c in children], ids)
                self.assertEqual([c[2] for c in children], ["MenuItem"] * len(ids))
                read = [t["ok"] for t in report["texts"]]
                first = texts[0] if phase == "scheme" else plan["menu"]["setText"]
                self.assertEqual(read, [first, *texts[1:]])
                self.assertEqual([f["ok"][1] for f in report["found"]], ids)
                self.assertEqual(report["setText"], {"ok": None})
                self.assertEqual(report["readBack"], {"ok": plan["menu"]["setText"]})
        self.site.expect_report(page="inject-ready")

        # Clicks by accelerator: the item's id comes down its channel as it was given, the
        # long one parked and fetched (over the message transport by now).
        window.focus()
        for accelerator, item_id in zip(ACCELERATORS, (ids[0], long_id)):
            window.key(accelerator.replace(" ", "").lower())
            click = self.site.expect_report(page="inject-click")
            with self.subTest("click", accelerator=accelerator):
                self.assertEqual(click["message"], item_id)
                self.assertEqual(click["injected"], [])
        self.assertTrue(shell.running(), shell.diagnostics())


if __name__ == "__main__":
    harness.main()
