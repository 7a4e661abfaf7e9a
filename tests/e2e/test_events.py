"""Events: the event commands, the window's own events reaching page listeners, and close
requests a page listener holds."""

import json
import os
import subprocess
import tempfile
import time
from pathlib import Path

import fake_dbus
import harness

RULE = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."
ANY = {"kind": "Any"}
WINDOW = {"kind": "Window", "label": "main"}
WEBVIEW = {"kind": "Webview", "label": "main"}


_drag_source: Path | None = None


def drag_source_program() -> Path:
    """tests/e2e/drag_source.c, built once per run of this file."""
    global _drag_source
    if _drag_source is None:
        out = Path(tempfile.mkdtemp(prefix="lumora-e2e-drag-")) / "drag-source"
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["cc", "-o", str(out), str(harness.HERE / "drag_source.c"), *flags],
                       check=True)
        _drag_source = out
    return _drag_source


class EventCommands(harness.ShellTestCase):
    def test_replies_and_errors(self):
        self.assert_calls([
            ({"cmd": "plugin:event|listen",
              "payload": {"event": "a b", "target": ANY, "handler": 1}},
             harness.error(f"invalid args `event` for command `listen`: {RULE}")),
            ({"cmd": "plugin:event|listen",
              "payload": {"event": "x", "target": {"kind": "Window"}, "handler": 1}},
             harness.error("invalid args `target` for command `listen`: missing field `label`")),
            ({"cmd": "plugin:event|listen",
              "payload": {"event": "\u540d\u524d:\u00fc/x-y_z", "target": ANY, "handler": 1}},
             lambda r: r["ok"] and isinstance(r["value"], int)),
            ({"cmd": "plugin:event|emit", "payload": {"event": "with space"}},
             harness.error(f"invalid args `event` for command `emit`: {RULE}")),
            ({"cmd": "plugin:event|emit", "payload": {"event": ""}}, harness.ok(None)),
            ({"cmd": "plugin:event|emit", "payload": {"event": "x", "payload": [1, {"a": 2}]}},
             harness.ok(None)),
            ({"cmd": "plugin:event|emit_to",
              "payload": {"target": {"kind": "Nobody"}, "event": "x"}},
             harness.error("invalid args `target` for command `emit_to`: unknown variant "
                           "`Nobody`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
                           "`Webview`, `WebviewWindow`")),
            ({"cmd": "plugin:event|unlisten", "payload": {"event": "x", "eventId": 4000000}},
             harness.ok(None)),
        ], transports=("scheme", "message"))


class Listening(harness.ShellTestCase):
    """A page that keeps listeners (site/events/listen.html) and reports what reaches them."""

    def listen(self, listen, emit=None, then=None, env=None):
        plan = {"listen": [{"event": e, "target": t} for e, t in listen]}
        if emit is not None:
            plan["emit"] = emit
        if then is not None:
            plan["then"] = then
        name = f"/events/plan-{len(self.shells)}.json"
        self.site.add_page(name, json.dumps(plan), "application/json")
        shell = self.start_shell("/events/listen.html?plan=" + name, env=env)
        window = shell.wait_window()
        ids = self.site.expect_report(page="listening")["ids"]
        self.assertEqual(len(ids), len(listen))
        return shell, window, ids

    def delivered(self, event=None, payload=None):
        """(listener index, payload) of every delivery of `event` so far."""
        return [(r["listener"], r["payload"]) for r in self.site.reports(page="event")
                if (event is None or r["event"] == event)
                and (payload is None or r["payload"] == payload)]

    def wait_delivered(self, event, listeners, payload=None):
        """Waits until each of `listeners` got `event` (with `payload`, when given)."""
        return harness.wait_for(
            lambda: set(listeners) <= {i for i, _ in self.delivered(event, payload)},
            what=f"{event} at listeners {listeners}",
            diagnostics=lambda: f"delivered: {self.delivered()}")

    def settle(self):
        # A delivery that should not happen has had time to be reported.
        time.sleep(1.5)

    def test_emits_from_the_page_reach_the_listeners_their_target_names(self):
        self.listen(
            [("ping", ANY), ("ping", {"kind": "App"}), ("ping", WEBVIEW),
             ("ping", {"kind": "AnyLabel", "label": "main"}), ("other", ANY)],
            emit=[
                {"cmd": "plugin:event|emit", "payload": {"event": "ping", "payload": {"n": 1}}},
                {"cmd": "plugin:event|emit", "payload": {"event": "ping"}},
                {"cmd": "plugin:event|emit_to",
                 "payload": {"target": {"kind": "App"}, "event": "ping", "payload": 3}},
                {"cmd": "plugin:event|emit_to",
                 "payload": {"target": WEBVIEW, "event": "ping", "payload": 4}},
                {"cmd": "plugin:event|emit_to",
                 "payload": {"target": {"kind": "Webview", "label": "Main"}, "event": "ping",
                             "payload": 5}},
                # The page may emit the shell's own names; nobody listens to this one.
                {"cmd": "plugin:event|emit",
                 "payload": {"event": "shell://resize", "payload": {"width": 1, "height": 1}}},
            ])
        self.assertEqual(self.site.expect_report(page="emitted")["results"], [{"ok": None}] * 6)
        expected = [
            ({"n": 1}, (0, 1, 2, 3)),
            (None, (0, 1, 2, 3)),
            (3, (0, 1)),
            (4, (0, 2, 3)),
            (5, (0,)),
        ]
        for payload, listeners in expected:
            with self.subTest(payload=payload):
                self.wait_delivered("ping", listeners, payload)
        self.settle()
        for payload, listeners in expected:
            got = sorted(i for i, p in self.delivered("ping") if p == payload)
            self.assertEqual(got, list(listeners), f"payload {payload}")
        self.assertEqual(self.delivered("other"), [])

    def test_payloads_keep_their_member_order(self):
        # A page's payload arrives as it was written; the shell's own in the documented order.
        _, window, _ = self.listen(
            [("ping", ANY), ("shell://resize", WINDOW)],
            emit=[{"cmd": "plugin:event|emit",
                   "payload": {"event": "ping", "payload": {"z": 1, "a": {"y": 1, "b": 2}}}}])
        harness.x_tool("xdotool", "windowsize", str(window.id), "1000", "700")
        self.wait_delivered("ping", (0,))
        self.wait_delivered("shell://resize", (1,), {"width": 1000, "height": 700})
        [(_, ping)] = self.delivered("ping")
        self.assertEqual((list(ping), list(ping["a"])), (["z", "a"], ["y", "b"]))
        for _, resize in self.delivered("shell://resize"):
            self.assertEqual(list(resize), ["width", "height"])

    def test_resize_and_move_reach_any_and_window_listeners_not_webview(self):
        listeners = []
        for event in ("shell://resize", "shell://move"):
            listeners += [(event, ANY), (event, WINDOW), (event, WEBVIEW)]
        _, window, _ = self.listen(listeners)
        harness.x_tool("xdotool", "windowsize", str(window.id), "1000", "700")
        self.wait_delivered("shell://resize", (0, 1), {"width": 1000, "height": 700})
        harness.x_tool("xdotool", "windowmove", str(window.id), "120", "140")
        self.wait_delivered("shell://move", (3, 4), {"x": 120, "y": 140})
        self.settle()
        self.assertEqual([i for i, _ in self.delivered() if i in (2, 5)], [],
                         "a Webview listener got a window event")

    def test_resize_is_in_physical_pixels(self):
        _, window, _ = self.listen([("shell://resize", WINDOW)], env={"GDK_SCALE": "2"})
        harness.x_tool("xdotool", "windowsize", str(window.id), "1800", "1300")
        self.wait_delivered("shell://resize", (0,), {"width": 1800, "height": 1300})

    def start_drag_source(self, *paths):
        """The drag source's window (200x200 at 1600,100; the shell's is at 0,0)."""
        proc = harness._spawn([str(drag_source_program()), *map(str, paths)],
                              env={**os.environ, **self.display.env(), "GDK_BACKEND": "x11",
                                   "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
                                   "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._extra.append(proc)
        found = harness.wait_for(lambda: harness.visible_windows(pid=proc.pid),
                                 what="the drag source's window")
        source = harness.Window(found[0])
        harness.x_tool("xdotool", "windowmove", "--sync", str(source.id), "1600", "100")
        return source

    def drag(self, points):
        """Presses the first button at the first point, moves through the others with the
        pauses a drag needs, and releases at the last."""
        x, y = points[0]
        harness.x_tool("xdotool", "mousemove", str(x + 1), str(y + 1))
        harness.x_tool("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.15)
        harness.x_tool("xdotool", "mousedown", "1")
        for x, y in points[1:]:
            time.sleep(0.15)
            harness.x_tool("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.3)
        harness.x_tool("xdotool", "mouseup", "1")

    def test_focus_and_blur(self):
        _, window, _ = self.listen([("shell://focus", WINDOW), ("shell://blur", WINDOW)])
        # The window has had the focus since it was shown: it goes to another window first.
        other = self.start_drag_source()
        other.focus()
        self.wait_delivered("shell://blur", (1,))
        window.focus()
        self.wait_delivered("shell://focus", (0,))
        self.assertEqual({p for _, p in self.delivered()}, {None})

    def test_files_dragged_onto_the_window(self):
        dropped = self._tmp / "a file.txt"
        dropped.write_text("not for the engine to open")
        listeners = [("shell://drag-enter", WINDOW), ("shell://drag-over", WINDOW),
                     ("shell://drag-drop", {"kind": "AnyLabel", "label": "main"}),
                     ("shell://drag-leave", WINDOW), ("shell://resize", WINDOW),
                     ("shell://drag-drop", {"kind": "App"})]
        _, window, _ = self.listen(listeners)
        self.start_drag_source(dropped)
        self.drag([(1700, 200), (1500, 250), (1000, 300), (640, 400), (600, 420), (580, 430)])
        self.wait_delivered("shell://drag-drop", (2,))
        enter = [p for i, p in self.delivered("shell://drag-enter")]
        self.assertEqual(enter[0]["paths"], [str(dropped)])
        self.assertEqual(sorted(enter[0]["position"]), ["x", "y"])
        over = [p for _, p in self.delivered("shell://drag-over")]
        self.assertTrue(over, "no drag-over")
        self.assertEqual(sorted(over[-1]), ["position"])
        drop = self.delivered("shell://drag-drop")[0][1]
        self.assertEqual(drop["paths"], [str(dropped)])
        self.assertAlmostEqual(drop["position"]["x"], 580, delta=2)
        self.assertAlmostEqual(drop["position"]["y"], 430, delta=2)
        self.assertEqual(self.delivered("shell://drag-leave"), [],
                         "a drop is not a leave")

        # A drag that comes in and goes back out.
        self.drag([(1700, 200), (1200, 300), (900, 300), (1200, 300), (1650, 150), (1700, 200)])
        self.wait_delivered("shell://drag-leave", (3,), None)

        # The page that listened is still there: the engine opened no file.
        harness.x_tool("xdotool", "windowsize", str(window.id), "1000", "700")
        self.wait_delivered("shell://resize", (4,), {"width": 1000, "height": 700})
        self.assertEqual([i for i, _ in self.delivered() if i == 5], [])

    def test_the_portal_changing_the_colour_scheme(self):
        portal = fake_dbus.start_fake_service(self, "org.freedesktop.portal.Desktop")
        self.listen([("shell://theme-changed", WINDOW)])

        def setting_changed(name_space, key, value):
            portal._send(fake_dbus._encode(
                fake_dbus._SIGNAL, portal._next_serial(),
                {1: "/org/freedesktop/portal/desktop", 2: "org.freedesktop.portal.Settings",
                 3: "SettingChanged"}, "ssv", [name_space, key, value]))

        setting_changed("org.freedesktop.appearance", "accent-color", ("u", 1))
        setting_changed("org.freedesktop.appearance", "color-scheme", ("u", 1))
        self.wait_delivered("shell://theme-changed", (0,), "dark")
        setting_changed("org.freedesktop.appearance", "color-scheme", ("u", 2))
        self.wait_delivered("shell://theme-changed", (0,), "light")
        self.assertEqual(self.delivered(), [(0, "dark"), (0, "light")])

    def test_a_close_request_closes_without_a_window_listener(self):
        shell, window, _ = self.listen([("shell://close-requested", ANY),
                                        ("shell://close-requested", WEBVIEW)])
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0)

    def test_a_window_listener_holds_the_first_close_request_only(self):
        shell, window, _ = self.listen([("shell://close-requested", WINDOW),
                                        ("shell://close-requested", ANY)])
        window.request_close()
        self.wait_delivered("shell://close-requested", (0, 1), None)
        self.assertEqual(self.delivered("shell://close-requested")[0][1], None)
        self.settle()
        self.assertTrue(shell.running())
        self.assertTrue(window.is_visible())
        # The page can save its state, but it cannot keep the window open.
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0)

    def test_the_hold_outlives_the_page_that_listened(self):
        shell, window, _ = self.listen([("shell://close-requested", WINDOW)], then="/index.html")
        self.site.expect_report(page="index")
        window.request_close()
        self.settle()
        self.assertTrue(shell.running(), "the recorded listener did not hold the request")
        self.assertEqual(self.delivered(), [], "the old page's callback ran in the new page")
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
