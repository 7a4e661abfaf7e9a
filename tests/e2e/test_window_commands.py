"""The window and webview command groups in the real shell: geometry in physical pixels,
flags, title, monitors, the theme from a fake desktop portal, and the maximise toggle under
a window manager."""

import json
import os
import secrets
import subprocess
import tempfile
import threading
from pathlib import Path

import fake_dbus
import harness

PORTAL = "org.freedesktop.portal.Desktop"
SETTINGS = "org.freedesktop.portal.Settings"


def window(command, **payload):
    return {"cmd": f"plugin:window|{command}", **({"payload": payload} if payload else {})}


def webview(command, **payload):
    return {"cmd": f"plugin:webview|{command}", **({"payload": payload} if payload else {})}


def ok_where(check):
    return lambda result: result.get("ok") is True and check(result["value"])


def is_position(value):
    return (isinstance(value, dict) and list(value) == ["x", "y"]
            and all(isinstance(v, int) for v in value.values()))


def is_monitor(value, width, height, scale):
    return (isinstance(value, dict)
            and list(value) == ["name", "size", "position", "workArea", "scaleFactor"]
            and value["size"] == {"width": width, "height": height}
            and value["position"] == {"x": 0, "y": 0}
            and list(value["workArea"]) == ["position", "size"]
            and value["scaleFactor"] == scale)


NOT_FOUND = harness.error("window not found")


def main_window_calls(scale, wayland=False, screen=(1920, 1080)):
    """The window and webview calls on the default main window, with what they answer at
    `scale` on the test display (X11) or on the test compositor (Wayland: no positions), both
    one monitor of `screen` physical pixels."""
    # At scale 2 (X11's GDK_SCALE), the 1920x1080 screen is one monitor of 960x540 logical
    # pixels.
    width, height = screen
    one_monitor = ok_where(lambda v: is_monitor(v, width, height, scale))
    size = {"width": 1280 * scale, "height": 800 * scale}
    # A Wayland client is told no position; the frame there is the title bar GTK draws.
    position = harness.ok({"x": 0, "y": 0}) if wayland else ok_where(is_position)
    outer = ((lambda v: v["width"] == size["width"] and v["height"] > size["height"])
             if wayland else (lambda v: v["width"] >= size["width"]
                              and v["height"] >= size["height"]))
    return [
        (window("get_all_windows"), harness.ok(["main"])),
        (window("inner_size"), harness.ok(size)),
        (window("inner_size", label="main"), harness.ok(size)),
        (window("outer_size"), ok_where(outer)),
        (window("scale_factor"), harness.ok(scale)),
        (window("inner_position"), position),
        (window("outer_position", label=None), position),
        (window("title"), harness.ok("Lumora")),
        (window("title", label=""), harness.ok("Lumora")),
        (window("title", label="other"), NOT_FOUND),
        (window("inner_size", label="Main"), NOT_FOUND),
        (window("is_maximized", label="other"), NOT_FOUND),
        (window("title", label=5), harness.error(
            "invalid args `label` for command `title`: invalid type: integer `5`, "
            "expected a string")),
        (window("is_resizable"), harness.ok(True)),
        (window("is_decorated"), harness.ok(True)),
        (window("is_closable"), harness.ok(True)),
        (window("is_visible"), harness.ok(True)),
        (window("is_enabled"), harness.ok(True)),
        (window("is_maximizable"), harness.ok(True)),
        (window("is_minimizable"), harness.ok(True)),
        (window("is_fullscreen"), harness.ok(False)),
        (window("is_minimized"), harness.ok(False)),
        (window("is_maximized"), harness.ok(False)),
        (window("is_always_on_top"), harness.ok(False)),
        (window("is_focused"), ok_where(lambda v: isinstance(v, bool))),
        (window("available_monitors"), ok_where(lambda v: len(v) == 1 and one_monitor(
            {"ok": True, "value": v[0]}))),
        (window("current_monitor"), one_monitor),
        (window("monitor_from_point", x=width - 1, y=height - 1), one_monitor),
        (window("monitor_from_point", x=width, y=10), harness.ok(None)),
        (window("monitor_from_point", x=-1, y=-1), harness.ok(None)),
        (window("monitor_from_point", x=10), harness.error(
            "invalid args `y` for command `monitor_from_point`: command monitor_from_point "
            "missing required key y")),
        (window("cursor_position"), ok_where(
            lambda v: list(v) == ["x", "y"]
            and all(isinstance(n, (int, float)) for n in v.values()))),
        (window("theme"), harness.ok("light")),
        (window("activity_name"), harness.error("Command activity_name not found")),
        (window("scene_identifier"), harness.error("Command scene_identifier not found")),
        (window("set_title", title="x"),
         harness.error("Command plugin:window|set_title not allowed by ACL")),
        (webview("get_all_webviews"), harness.ok([{"window_label": "main", "label": "main"}])),
        (webview("webview_position"), harness.ok({"x": 0, "y": 0})),
        (webview("webview_size", label="main"), harness.ok(size)),
        (webview("webview_size", label="other"), harness.error("webview not found")),
        (webview("internal_toggle_devtools"),
         harness.error("Command internal_toggle_devtools not found")),
    ]


class WindowCommands(harness.ShellTestCase):
    def test_reads_the_main_window_at_scale_2(self):
        self.assert_calls(main_window_calls(scale=2), env={"GDK_SCALE": "2"})

    def test_the_same_answers_over_the_message_transport(self):
        self.assert_calls([
            (window("inner_size"), harness.ok({"width": 1280, "height": 800})),
            (window("title", label="nope"), NOT_FOUND),
            (webview("webview_size"), harness.ok({"width": 1280, "height": 800})),
        ], transports=("scheme", "message"))


class Theme(harness.ShellTestCase):
    def test_dark_when_the_portal_answers_1(self):
        portal = fake_dbus.start_fake_service(self, PORTAL, {
            (SETTINGS, "Read"): lambda call: ("v", [("v", ("u", 1))]),
        })
        self.assert_calls([(window("theme"), harness.ok("dark"))])
        reads = [c for c in portal.calls if c.interface == SETTINGS and c.member == "Read"
                 and c.args == ["org.freedesktop.appearance", "color-scheme"]]
        self.assertEqual(len(reads), 1, portal.calls)

    def test_light_for_any_other_answer_or_a_failing_portal(self):
        answers = iter([("v", [("v", ("u", 2))]), ("v", [("v", ("s", "1"))])])

        def read(call):
            try:
                return next(answers)
            except StopIteration:
                raise fake_dbus.DBusError("org.freedesktop.portal.Error.NotFound",
                                          "no such setting") from None

        fake_dbus.start_fake_service(self, PORTAL, {(SETTINGS, "Read"): read})
        self.assert_calls([(window("theme"), harness.ok("light"))] * 3)

    def test_light_when_the_portal_never_answers(self):
        # The read gives up after a short while instead of holding the page's promise.
        release = threading.Event()
        fake_dbus.start_fake_service(self, PORTAL, {
            (SETTINGS, "Read"): lambda call: release.wait() and None,
        })
        self.addCleanup(release.set)  # before the service stops
        self.assert_calls([({**window("theme"), "timeout": 20000}, harness.ok("light"))])


# An X server with two outputs side by side: Xvfb shows one monitor whatever it is told, the
# dummy video driver has sixteen outputs that xrandr can switch on.
XORG_CONF = """
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2160
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
"""


def start_two_monitor_display(test):
    """Xorg with DUMMY0 (1920x1080, primary) and DUMMY1 (1280x1024) right of it, until the
    test ends."""
    tmp = tempfile.TemporaryDirectory(prefix="lumora-e2e-xorg-")
    test.addCleanup(tmp.cleanup)
    root = Path(tmp.name)
    (root / "xorg.conf").write_text(XORG_CONF)
    (root / "conf.d").mkdir()
    auth = root / "Xauthority"
    auth.touch(mode=0o600)
    cookie = secrets.token_hex(16)
    subprocess.run(["xauth", "-q", "-f", auth, "add", ":0", "MIT-MAGIC-COOKIE-1", cookie],
                   check=True)
    read_fd, write_fd = os.pipe()
    proc = harness._spawn(
        ["Xorg", "-displayfd", str(write_fd), "-config", str(root / "xorg.conf"),
         "-configdir", str(root / "conf.d"), "-auth", str(auth), "-logfile", str(root / "log"),
         "-nolisten", "tcp", "-noreset", "-novtswitch", "-sharevts"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    test.addCleanup(harness._kill_group, proc)
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as pipe:
        number = pipe.readline().strip()
    if not number.isdigit():
        log = root / "log"
        raise harness.HarnessError("Xorg did not start: " +
                                   (log.read_text()[-2000:] if log.exists() else ""))
    display = harness.XDisplay(f":{number.decode()}", str(auth))
    subprocess.run(["xauth", "-q", "-f", auth, "add", display.name, "MIT-MAGIC-COOKIE-1",
                    cookie], check=True)
    env = {**os.environ, **display.env()}
    for argv in (["xrandr", "--addmode", "DUMMY1", "1280x1024"],
                 ["xrandr", "--output", "DUMMY0", "--mode", "1920x1080", "--primary",
                  "--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"],
                 # The driver counts the second output connected once it has a mode, but the
                 # server says so only after probing again, which a plain query makes it do;
                 # the toolkit reads the outputs without a probe and skips disconnected ones.
                 ["xrandr"]):
        subprocess.run(argv, env=env, check=True, capture_output=True, timeout=30)
    return display


def monitor(name, x, width, height):
    def check(value):
        return (isinstance(value, dict) and value["name"] == name
                and value["position"] == {"x": x, "y": 0}
                and value["size"] == {"width": width, "height": height}
                and value["scaleFactor"] == 1)
    return check


class TwoMonitors(harness.ShellTestCase):
    def setUp(self):
        super().setUp()
        if os.getuid() != 0:
            self.skipTest("Xorg with a configuration of the test's own needs root")
        self.display = start_two_monitor_display(self)
        # The harness's X tools (finding the shell's window, screenshots) use the run's display;
        # for this test that is the two-monitor one.
        shared = harness.shared_display()
        harness._display = self.display
        self.addCleanup(lambda: (setattr(harness, "_display", shared),
                                 os.environ.update(shared.env())))

    def test_both_monitors_and_the_points_on_them(self):
        left = monitor("DUMMY0", 0, 1920, 1080)
        right = monitor("DUMMY1", 1920, 1280, 1024)
        self.assert_calls([
            (window("available_monitors"), ok_where(
                lambda v: len(v) == 2 and left(v[0]) and right(v[1]))),
            (window("primary_monitor"), ok_where(left)),
            (window("monitor_from_point", x=100, y=100), ok_where(left)),
            (window("monitor_from_point", x=1920, y=0), ok_where(right)),
            (window("monitor_from_point", x=3199.5, y=1023.5), ok_where(right)),
            # Below the shorter monitor, still on the screen, and off the screen.
            (window("monitor_from_point", x=2000, y=1050), harness.ok(None)),
            (window("monitor_from_point", x=5000, y=5000), harness.ok(None)),
            (window("current_monitor"), ok_where(lambda v: left(v) or right(v))),
        ])


MAXIMIZE_PAGE = """<!doctype html>
<meta charset="utf-8">
<script src="/e2e.js"></script>
<script>
// Toggles twice; after each toggle it polls until the window manager's state change and the
// new size have both arrived (or 20 s have passed), and notes what it then reads.
(async () => {
  const invoke = (cmd) => window.__SHELL_INTERNALS__.invoke(cmd).catch((e) => ({ error: e }));
  const settled = async (maximized) => {
    for (let i = 0; i < 200; i++) {
      const state = await invoke('plugin:window|is_maximized');
      const size = await invoke('plugin:window|inner_size');
      if (state === maximized && (size.width > 1280) === maximized) return [state, size];
      await new Promise((r) => setTimeout(r, 100));
    }
    return ['timed out', await invoke('plugin:window|inner_size')];
  };
  const steps = [await invoke('plugin:window|is_maximized')];
  steps.push(await invoke('plugin:window|internal_toggle_maximize'));
  steps.push(...await settled(true));
  steps.push(await invoke('plugin:window|internal_toggle_maximize'));
  steps.push(...await settled(false));
  e2e.report({ page: 'maximize', steps });
})();
</script>
"""


class ToggleMaximize(harness.ShellTestCase):
    def test_maximises_and_restores_under_a_window_manager(self):
        self.start_window_manager()
        self.site.add_page("/window/maximize.html", MAXIMIZE_PAGE)
        shell = self.start_shell("/window/maximize.html")
        shell.wait_window()
        steps = self.site.expect_report(page="maximize")["steps"]
        self.assertEqual(steps[:3], [False, None, True], json.dumps(steps))
        self.assertGreater(steps[3]["width"], 1280, steps)
        self.assertEqual(steps[4:], [None, False, {"width": 1280, "height": 800}], steps)

if __name__ == "__main__":
    harness.main()
