"""The window's geometry, events and pop-ups as a page sees them, on X11 and on Wayland
compositors (one weston and one headless mutter for the whole file): the client area the web view and the menu bar
fill, the frame around it, the positions a Wayland client cannot know, the pointer measured
from the client area, pop-ups at page points, and the Wayland application id."""

import json
import re
import struct
import subprocess
import time
import zlib

import harness
import test_window_commands

PAGE_COLOUR = bytes((0, 128, 255))  # the background of the geometry and pop-up pages


class Screen:
    """A screenshot of the display (harness.screenshot's unfiltered RGB rows)."""

    def __init__(self, path):
        harness.screenshot(path)
        data = path.read_bytes()
        self.width, self.height = struct.unpack(">II", data[16:24])
        idat, at = b"", 8
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            if kind == b"IDAT":
                idat += data[at + 8:at + 8 + length]
            at += 12 + length
        raw = zlib.decompress(idat)
        stride = 1 + self.width * 3
        self.rows = [raw[y * stride + 1:(y + 1) * stride] for y in range(self.height)]

    def pixel(self, x, y):
        return self.rows[y][x * 3:x * 3 + 3]

    def first_of(self, colour):
        """The top-left corner of the pixels of `colour`: (x, y) or None."""
        top = left = None
        for y, row in enumerate(self.rows):
            at = row.find(colour)
            while at >= 0 and at % 3:
                at = row.find(colour, at + 1)
            if at >= 0:
                top = y if top is None else top
                left = at // 3 if left is None else min(left, at // 3)
        return None if top is None else (left, top)


def within(size, bounds):
    return size["width"] <= bounds["width"] and size["height"] <= bounds["height"]


class GeometryChecks:
    """The same relationships on both back ends (mixed into a ShellTestCase)."""

    def show_geometry(self, query):
        shell = self.start_shell("/window/geometry.html?" + query)
        shell.wait_window()
        return self.site.expect_report(page="geometry", shell=shell)["steps"]

    def screen(self):
        """The size of the one monitor: the X screen, or the compositor's one output."""
        return {"width": self.display.size[0], "height": self.display.size[1]}

    def check_step(self, step, bar):
        inner, view, page = step["innerSize"], step["webviewSize"], step["page"]
        scale = step["scaleFactor"]
        with self.subTest(step=step["step"]):
            # The client area is what the web view and the menu bar fill, in physical pixels.
            self.assertEqual(view, {"width": round(page["width"] * page["ratio"]),
                                    "height": round(page["height"] * page["ratio"])}, step)
            self.assertEqual(page["ratio"], scale, step)
            self.assertEqual(step["webviewPosition"]["x"], 0, step)
            bar_height = step["webviewPosition"]["y"]
            if bar:
                self.assertTrue(10 < bar_height < 80, step)
            else:
                self.assertEqual(bar_height, 0, step)
            self.assertEqual(inner, {"width": view["width"], "height": view["height"] + bar_height},
                             step)
            outer = step["outerSize"]
            self.assertGreaterEqual(outer["width"], inner["width"], step)
            self.assertGreaterEqual(outer["height"], inner["height"], step)
            self.assertTrue(within(outer, self.screen()) or not step["maximized"], step)
            # Every size reported on the way fits the screen; the last is the settled one.
            sizes = [e["payload"] for e in step["events"] if e["event"] == "shell://resize"]
            self.assertTrue(all(within(s, self.screen()) for s in sizes if step["maximized"]), step)
            if sizes:
                self.assertEqual(sizes[-1], inner, step)
            # A move says where outer_position then answers the window is.
            moves = [e["payload"] for e in step["events"] if e["event"] == "shell://move"]
            if moves:
                self.assertEqual(moves[-1], step["outerPosition"], step)
            self.assertTrue(step["cursor"]["ok"], step)
        return outer, inner

    def check_geometry(self, steps, bar):
        self.assertEqual([s["step"] for s in steps],
                         ["shown", "bar", "maximized", "restored"] if bar
                         else ["shown", "maximized", "restored"])
        shown = steps[0]
        self.assertEqual(shown["innerSize"], {"width": 1280, "height": 800}, shown)
        for step in steps:
            self.check_step(step, bar and step["step"] != "shown")
        maximized = next(s for s in steps if s["step"] == "maximized")
        self.assertTrue(maximized["maximized"])
        self.assertGreater(maximized["innerSize"]["width"], 1280, maximized)
        self.assertEqual(steps[-1]["innerSize"], {"width": 1280, "height": 800}, steps[-1])
        return steps

    def click_page(self, point):
        """Finds the page on screen and clicks the page point `point`; returns the page's
        top-left corner on screen."""
        origin = harness.wait_for(lambda: Screen(self._tmp / "shot.png").first_of(PAGE_COLOUR),
                                  what="the page on screen")
        x, y = origin[0] + point[0], origin[1] + point[1]
        self.display.move_pointer(x + 1, y + 1)
        self.display.move_pointer(x, y)
        time.sleep(0.2)
        harness.x_tool("xdotool", "click", "1")
        return origin

    def menu_at(self, origin, point):
        """Whether a menu's top-left corner is at the page point `point`: the page's colour
        just above and left of it, something else just inside."""
        screen = Screen(self._tmp / "shot.png")
        x, y = origin[0] + point[0], origin[1] + point[1]
        return screen.pixel(x - 6, y - 6) == PAGE_COLOUR and screen.pixel(x + 8, y + 8) != PAGE_COLOUR

    def check_popups(self, click=True):
        """A pop-up opens at the page point it was asked for; a second replaces the first.
        With `click`, the page pops them up on a click, and the pointer it is told of is
        checked against the click."""
        shell = self.start_shell("/menus/popup.html" + ("" if click else "?auto=1"))
        shell.wait_window()
        self.site.expect_report(page="popup-ready", shell=shell)
        if click:
            origin = self.click_page((100, 120))
        report = self.site.expect_report(page="popup-click", shell=shell)
        if click:
            self.assertEqual(report["click"], {"x": 100, "y": 120})
            # The pointer from the same origin as the client area's position.
            cursor, inner = report["cursor"]["value"], report["innerPosition"]["value"]
            self.assertAlmostEqual(cursor["x"] - inner["x"], 100, delta=1, msg=report)
            self.assertAlmostEqual(cursor["y"] - inner["y"], 120, delta=1, msg=report)
        self.assertEqual(self.site.expect_report(page="popup-a")["result"],
                         {"ok": True, "value": None})
        if not click:
            # The page's top-left corner: its colour's, found before the menu may cover it.
            origin = Screen(self._tmp / "shot.png").first_of(PAGE_COLOUR)
        harness.wait_for(lambda: self.menu_at(origin, (200, 200)),
                         what="the first menu at the page point (200, 200)")
        self.assertEqual(self.site.expect_report(page="popup-b")["result"],
                         {"ok": True, "value": None})
        harness.wait_for(lambda: self.menu_at(origin, (600, 300))
                         and Screen(self._tmp / "shot.png").pixel(
                             origin[0] + 208, origin[1] + 208) == PAGE_COLOUR,
                         what="the second menu at (600, 300), in place of the first")
        return shell


class X11Geometry(GeometryChecks, harness.ShellTestCase):
    def test_client_area_menu_bar_and_maximise(self):
        self.start_window_manager()
        steps = self.check_geometry(self.show_geometry("bar=1&maximize=1"), bar=True)
        for step in steps:
            # The window manager's frame is around the client area, on every side.
            self.assertGreater(step["outerSize"]["height"], step["innerSize"]["height"], step)

    def test_popups_at_page_points_and_replaced(self):
        self.check_popups()

    def test_wm_class_is_the_program_name(self):
        # What the desktop entry's StartupWMClass matches; the Wayland app_id is not used here.
        shell = self.start_shell("/window/title.html")
        window = shell.wait_window()
        self.site.expect_report(page="window", shell=shell)
        self.assertEqual(window.property_text("WM_CLASS"),
                         'WM_CLASS = "lumora-desktop", "Lumora-desktop"')


class WaylandChecks(GeometryChecks):
    """What every compositor must show alike."""

    def test_client_area_menu_bar_and_maximise(self):
        steps = self.check_geometry(self.show_geometry("bar=1&maximize=1"), bar=True)
        title_bars = set()
        for step in steps:
            with self.subTest(step=step["step"]):
                # No global positions: the corners are (0,0), and nothing says otherwise.
                self.assertEqual(step["innerPosition"], {"x": 0, "y": 0})
                self.assertEqual(step["outerPosition"], {"x": 0, "y": 0})
                self.assertEqual([e for e in step["events"] if e["event"] == "shell://move"], [])
                # The frame is the title bar GTK draws above the client area, no shadow.
                outer, inner = step["outerSize"], step["innerSize"]
                self.assertEqual(outer["width"], inner["width"], step)
                title_bars.add(outer["height"] - inner["height"])
        self.assertEqual(len(title_bars), 1, steps)
        self.assertTrue(0 < title_bars.pop() < 100, steps)
        maximized = steps[2]
        self.assertEqual(maximized["outerSize"], self.screen(), maximized)
        # Only the settled sizes are reported.
        self.assertEqual([e["payload"] for e in maximized["events"]], [maximized["innerSize"]])
        self.assertEqual([e["payload"] for e in steps[3]["events"]], [steps[3]["innerSize"]])

    def test_application_id(self):
        shell = self.start_shell("/window/title.html", env={"WAYLAND_DEBUG": "client"})
        shell.wait_window()
        self.site.expect_report(page="window", shell=shell)
        app_ids = re.findall(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)', shell.stderr)
        self.assertEqual(app_ids, ["com.zoduviredez.desktop"])

    def test_window_commands(self):
        self.assert_calls(test_window_commands.main_window_calls(
            scale=1, wayland=True, screen=self.display.size))


class MutterGeometry(WaylandChecks, harness.ShellTestCase):
    # GNOME's compositor, headless: no pointer and no screenshots here.
    wayland = "mutter"


class WestonGeometry(WaylandChecks, harness.ShellTestCase):
    wayland = "weston"

    def test_popups_at_page_points_and_replaced(self):
        self.check_popups()

    def test_focus_goes_and_comes_back(self):
        plan = {"listen": [{"event": e, "target": {"kind": "Window", "label": "main"}}
                           for e in ("shell://focus", "shell://blur")]}
        self.site.add_page("/events/plan.json", json.dumps(plan), "application/json")
        shell = self.start_shell("/events/listen.html?plan=/events/plan.json")
        shell.wait_window()
        self.site.expect_report(page="listening", shell=shell)

        def delivered(listener):
            return [r for r in self.site.reports(page="event") if r["listener"] == listener]

        # Another client's new window takes the focus; when it goes, the focus comes back.
        other = harness._spawn(["weston-simple-shm"],
                               env={**self.display.shell_env(),
                                    "XDG_RUNTIME_DIR": str(self.sandbox.runtime_dir)},
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._extra.append(other)
        harness.wait_for(lambda: delivered(1), what="shell://blur")
        focused = len(delivered(0))
        harness._kill_group(other)
        harness.wait_for(lambda: len(delivered(0)) > focused, what="shell://focus")
        self.assertEqual({r["payload"] for r in self.site.reports(page="event")}, {None})


if __name__ == "__main__":
    harness.main()
