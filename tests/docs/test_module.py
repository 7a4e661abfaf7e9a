"""The site developers' module, taken from its npm package, in the real shell over both
transports, and in the plain engine of bench/baseline (no page scripts), where every function
must reject with the module's one error and nothing may throw."""

import os
import sys
import tarfile
import time
from pathlib import Path

SOURCE = Path(os.environ["LUMORA_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tests/e2e"))
import fake_dbus  # noqa: E402
import harness  # noqa: E402

PACKAGE = Path(os.environ["LUMORA_JS_PACKAGE"])
BASELINE = os.environ["LUMORA_BASELINE_BIN"]
PAGE = (Path(__file__).parent / "module-page.html").read_text()
FILE_MANAGER = "org.freedesktop.FileManager1"
# Holds the window's close, then reloads: the shell keeps listeners across reloads, so the
# module must drop them as the first document goes.
HOLD = """<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script>
<script type="module">
import { win } from "/module/lumora.js";
if (location.search === "") {
  await win.onCloseRequested(() => e2e.report({ page: "module-hold-close" }));
  await e2e.report({ page: "module-hold" });
  location.replace("?again");
} else {
  e2e.report({ page: "module-reloaded" });
}
</script>"""
CLOSED = "closed"


def packaged_module() -> bytes:
    with tarfile.open(PACKAGE) as tar:
        return tar.extractfile("package/lumora.js").read()


def ok(value):
    return {"ok": True, "value": value}


def err(text):
    return {"ok": False, "error": text, "type": "string"}


def is_position(v):
    return isinstance(v, dict) and set(v) == {"x", "y"} and all(isinstance(n, (int, float)) for n in v.values())


def is_size(v):
    return isinstance(v, dict) and set(v) == {"width", "height"} and all(isinstance(n, int) for n in v.values())


def is_monitor(v):
    return (isinstance(v, dict) and list(v) == ["name", "size", "position", "workArea", "scaleFactor"]
            and is_size(v["size"]) and is_position(v["position"]))


class ModuleTestCase(harness.ShellTestCase):
    def serve(self):
        self.site.add_page("/module/lumora.js", packaged_module(), "text/javascript")
        self.site.add_page("/module/page.html", PAGE)


class InTheShell(ModuleTestCase):
    def check_results(self, results):
        exact = {
            "app.name": ok("Lumora"),
            "app.version": ok("0.1.2"),
            "app.shellVersion": ok("2.11.5"),
            "app.identifier": ok("com.zoduviredez.desktop"),
            "app.bundleType": ok(None),
            "app.supportsMultipleWindows": ok(True),
            "path.resolveDirectory(runtime)": ok(str(self.sandbox.runtime_dir)),
            "path.join": ok("a/b/c"),
            "path.resolve": ok("/x/z"),
            "path.normalize": ok("/a/c/"),
            "path.dirname": ok("/a"),
            "path.dirname(/)": err("path does not have a parent"),
            "path.basename": ok("b"),
            "path.extname": ok("gz"),
            "path.isAbsolute": ok(True),
            "win.title": ok("Lumora"),
            "win.of(main).title": ok("Lumora"),
            "win.of(nowhere).title": err("window not found"),
            "win.toggleMaximize": ok(None),
            "win.all": ok([{"windowHandle": "main"}]),
            "webview.all": ok([{"window_label": "main", "label": "main"}]),
            "webview.position": ok({"x": 0, "y": 0}),
            "webview.of(nowhere).size": err("webview not found"),
            "events.emit": ok(None),
            "events.emit(bad name)": err("invalid args `event` for command `emit`: Event name must "
                                         "include only alphanumeric characters, `-`, `/`, `:` and `_`."),
            "events.emitTo": ok(None),
            "opener.openUrl(refused)": err("Not allowed to open url ftp://example.org/f"),
            "opener.revealItemInDir(missing)": err("No such file or directory (os error 2)"),
            "lumora.invoke": ok("Lumora"),
        }
        for name, expected in exact.items():
            with self.subTest(name=name):
                self.assertEqual(results[name], expected)
        self.assertTrue(results["path.resolveDirectory"]["value"].endswith(
            "/com.zoduviredez.desktop/notes.txt"), results["path.resolveDirectory"])
        self.assertEqual(results["path.resolveDirectory(bad)"]["lumora"], "invalid-argument")

        shapes = {
            is_position: ["win.innerPosition", "win.outerPosition", "win.cursorPosition"],
            is_size: ["win.innerSize", "win.outerSize", "webview.size"],
            is_monitor: ["win.currentMonitor", "win.primaryMonitor", "win.monitorFromPoint"],
            lambda v: isinstance(v, bool): [
                "win.isFullscreen", "win.isMinimized", "win.isMaximized", "win.isFocused",
                "win.isDecorated", "win.isResizable", "win.isMaximizable", "win.isMinimizable",
                "win.isClosable", "win.isVisible", "win.isEnabled", "win.isAlwaysOnTop"],
            lambda v: v in ("light", "dark"): ["win.theme"],
            lambda v: v == 1: ["win.scaleFactor"],
            lambda v: isinstance(v, list) and all(map(is_monitor, v)) and v: ["win.availableMonitors"],
            lambda v: v == "unlisten": [
                "events.listen", "events.once", "win.onResized", "win.onMoved", "win.onFocusChanged",
                "win.onThemeChanged", "win.onScaleChanged", "win.onCloseRequested", "win.onDragDrop"],
            lambda v: isinstance(v, dict) and v.get("object") == "Image": ["image.createImage"],
        }
        for test, names in shapes.items():
            for name in names:
                with self.subTest(name=name):
                    self.assertTrue(results[name]["ok"] and test(results[name]["value"]), results[name])
        made = {"menu.createMenu": ("Menu", "Menu"), "menu.createSubmenu": ("Submenu", "Submenu"),
                "menu.createItem": ("MenuItem", "MenuItem"), "menu.createCheckItem": ("CheckMenuItem", "Check"),
                "menu.createIconItem": ("IconMenuItem", "Icon"),
                "menu.createPredefinedItem": ("PredefinedMenuItem", "Predefined"),
                "menu.createDefault": ("Menu", "Menu")}
        for name, (cls, kind) in made.items():
            with self.subTest(name=name):
                value = results[name]["value"]
                self.assertEqual((value["object"], value["kind"], value["ridIsNumber"]), (cls, kind, True))
                self.assertRegex(value["id"], r"^\d+$")

    def check_report(self, report):
        self.assertNotIn("failed", report)
        self.assertEqual(report["thrown"], [])
        self.assertTrue(report["isLumora"])
        self.check_results(report["results"])

        # Listeners fire, stop after unlisten and leave nothing behind in the page.
        self.assertEqual(sorted(map(str, report["heard"])), sorted(map(str, [1, ["labelled", 1], 2, ["labelled", 2]])))
        self.assertEqual((report["registryWhileListening"], report["registryAfter"]), (2, 0))
        self.assertEqual(report["onceHeard"], ["a"])
        self.assertEqual(report["callbacksLeft"], 0)
        self.assertEqual(report["windowEvents"], [
            ["resized", {"width": 11, "height": 12}],
            ["moved", {"x": 3, "y": 4}],
            ["focus", True],
            ["focus", False],
            ["theme", "dark"],
            ["scale", {"scaleFactor": 2, "size": {"width": 1, "height": 1}}],
            ["drag", {"type": "drop", "paths": ["/tmp/a"], "position": {"x": 1.5, "y": 2}}],
            ["drag", {"type": "leave"}],
        ])

        image = report["image"]
        self.assertEqual(image["small"], [255, 80, 0, 255, 0, 120, 255, 128])
        self.assertTrue(image["smallIsUint8Array"] and image["largeIsUint8Array"] and image["largeSame"], image)
        self.assertEqual(image["size"], {"width": 2, "height": 1})
        self.assertEqual(image["close"], ok(None))
        for closed in (image["afterClose"], image["closeAgain"]):
            self.assertEqual(closed["lumora"], CLOSED)
            self.assertIn("image", closed["error"])
        self.assertEqual(image["shellText"]["type"], "string")
        self.assertRegex(image["shellText"]["error"], r"^The resource id \d+ is invalid\.$")

        m = report["menu"]
        self.assertEqual([k[:2] for k in m["kinds"]], [
            ["MenuItem", "MenuItem"], ["CheckMenuItem", "Check"], ["IconMenuItem", "Icon"],
            ["PredefinedMenuItem", "Predefined"], ["PredefinedMenuItem", "Predefined"],
            ["Submenu", "Submenu"], ["MenuItem", "MenuItem"]])
        self.assertEqual((m["kinds"][0][2], m["kinds"][6][2]), ("plain", "described"))
        self.assertEqual((m["get"]["object"], m["get"]["id"], m["getMissing"]), ("MenuItem", "plain", None))
        self.assertEqual((m["text"], m["textAfter"], m["isEnabled"], m["enabledAfter"]),
                         ("&Plain", "Renamed", True, False))
        self.assertEqual((m["isChecked"], m["checkedAfter"]), (True, False))
        for name in ("setText", "setEnabled", "setAccelerator", "setChecked", "setIcon", "setIconImage",
                     "subSetIcon", "removeAtPast"):
            self.assertIsNone(m[name], name)
        self.assertEqual((m["subText"], m["aboutText"]), ("More", "About it"))
        self.assertEqual(m["subItems"][:4], ["prepended", "inserted", "inside", "appended"])
        self.assertEqual(len(m["subItems"]), 5)  # and the Copy item
        self.assertEqual(m["removeAt"]["id"], "prepended")
        self.assertEqual(m["subItemsAfter"][:1] + m["subItemsAfter"][1:2], ["inserted", "inside"])
        self.assertEqual(len(m["subItemsAfter"]), 3)
        self.assertEqual(m["insertPast"], err("menu error: position 99 is past the end of a menu of 3 items"))
        self.assertEqual(m["removeNotChild"],
                         err("menu error: This menu item is not a child of this `Menu` or `Submenu`"))
        self.assertEqual((m["popupNowhere"], m["subPopupNowhere"]), (ok(None), ok(None)))
        self.assertEqual(m["closeItem"], ok(None))
        self.assertEqual((m["afterClose"]["lumora"], m["closedInItems"]["lumora"]), (CLOSED, CLOSED))
        self.assertEqual(m["appMenu"], ok(None))
        self.assertEqual(m["appMenuAgain"]["value"]["object"], "Menu")

        self.assertEqual(report["firstBar"], ok(None))
        self.assertTrue(report["replaced"]["same"], report["replaced"])
        self.assertEqual(report["openUrl"], ok(None))
        self.assertEqual(report["reveal"], ok(None))

    def run_page(self, transport):
        file_manager = fake_dbus.start_fake_service(
            self, FILE_MANAGER, {(FILE_MANAGER, "ShowItems"): lambda call: None})
        self.serve()
        shell = self.start_shell(f"/module/page.html?transport={transport}")
        window = shell.wait_window()
        report = self.site.expect_report(page="module-results", timeout=180, shell=shell)
        self.assertEqual(report.get("transport"), transport, report)
        self.check_report(report)
        launch, = self.sandbox.wait_launches(1)
        self.assertEqual(launch["args"][-1], "https://example.org/module?q=1#f")
        shown = [c for c in file_manager.calls if c.interface == FILE_MANAGER]
        self.assertEqual(shown[0].args, [["file:///tmp"], ""])

        # A click (the accelerator of the bar's item) runs its onClick once, with the item.
        window.focus()
        for count in (1, 2):
            window.key("ctrl+shift+m")
            click = self.site.expect_report(page="module-click", shell=shell)
            self.assertEqual((click["id"], click["same"], click["count"]), ("module-click", True, count))
        time.sleep(0.5)
        self.assertEqual(len(self.site.reports(page="module-click")), 2)

        # The close is held while onCloseRequested listens, and goes through once it stopped.
        window.request_close()
        self.site.expect_report(page="module-close", shell=shell)
        self.site.expect_report(page="module-released", shell=shell)
        self.assertTrue(shell.running)
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0)

    def test_every_function_over_the_scheme_transport(self):
        self.run_page("scheme")

    def test_every_function_over_the_message_transport(self):
        self.run_page("message")

    def test_leaving_the_page_drops_its_listeners_so_a_close_goes_through_after_a_reload(self):
        self.serve()
        self.site.add_page("/module/hold.html", HOLD)
        shell = self.start_shell("/module/hold.html")
        window = shell.wait_window()
        self.site.expect_report(page="module-hold", shell=shell)
        self.site.expect_report(page="module-reloaded", shell=shell)
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0)
        self.assertEqual(self.site.reports(page="module-hold-close"), [])


class WithoutTheBridge(ModuleTestCase):
    def test_import_throws_nothing_and_every_function_rejects_with_one_error(self):
        self.serve()
        # The plain engine: a window and a web view, no page scripts.
        shell = self.start_shell("/module/page.html",
                                 wrapper=["sh", "-c", 'exec "$0" --url "$LUMORA_DESKTOP_URL"', BASELINE])
        report = self.site.expect_report(page="module-outside", timeout=120, shell=shell)
        self.assertNotIn("failed", report)
        self.assertEqual(report["thrown"], [])
        self.assertFalse(report["isLumora"])
        self.assertGreater(len(report["results"]), 60)
        for name, result in report["results"].items():
            with self.subTest(name=name):
                self.assertEqual(result, {"ok": False, "lumora": "not-in-shell", "error": report["notInShell"]})
        self.assertIn("not running in the shell", report["notInShell"])


if __name__ == "__main__":
    harness.main()
