"""Native menus in the real window: a menu bar above the web view, clicks and accelerators
reaching the page through the items' channels, and the default application menu."""

import struct
import time
import zlib

import harness


PAGE_COLOUR = (0, 128, 255)  # the background of site/menus/bar.html


def screen_pixel(path, x, y):
    """One pixel of a screenshot that harness.screenshot wrote (RGB, unfiltered rows)."""
    data = path.read_bytes()
    width, height = struct.unpack(">II", data[16:24])
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    rows = zlib.decompress(idat)
    start = y * (1 + width * 3) + 1 + x * 3
    return tuple(rows[start:start + 3])


def png_rgba(path):
    """The pixels of an 8-bit RGBA, non-interlaced PNG file as rows of (r, g, b, a)."""
    data = path.read_bytes()
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    assert (depth, colour, interlace) == (8, 6, 0), "an 8-bit RGBA PNG"
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return rows


def shows_image(shot, area, rows):
    """Whether the screenshot shows the image's opaque pixels, unscaled, inside `area`."""
    data = shot.read_bytes()
    width = struct.unpack(">I", data[16:20])[0]
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    screen = zlib.decompress(idat)

    def pixel(x, y):
        start = y * (1 + width * 3) + 1 + x * 3
        return tuple(screen[start:start + 3])

    opaque = [(x, y, p[:3]) for y, row in enumerate(rows) for x, p in enumerate(row) if p[3] == 255]
    if not opaque:
        return False
    fx, fy, first = opaque[0]
    for top in range(area["y"], area["y"] + area["height"] - len(rows) + 1):
        for left in range(area["x"], area["x"] + area["width"] - len(rows[0]) + 1):
            if pixel(left + fx, top + fy) == first and all(
                    pixel(left + x, top + y) == p for x, y, p in opaque):
                return True
    return False


def wait_for_bar_on_screen(shell, window, bar_height):
    """Waits until the bar's rows above the web view are not the page's colour and the rows
    below it are."""
    geometry = window.geometry()
    shot = shell.log_dir / "menu-bar.png"

    def bar_above_page():
        harness.screenshot(shot)
        pixel = lambda y: screen_pixel(shot, geometry["x"] + 200, geometry["y"] + y)
        return pixel(bar_height // 2) != PAGE_COLOUR and pixel(bar_height + 2) == PAGE_COLOUR

    harness.wait_for(bar_above_page, what="the menu bar above the page on screen")


class Menus(harness.ShellTestCase):
    def test_window_menu_bar_takes_clicks_and_keys(self):
        shell = self.start_shell("/menus/bar.html")
        window = shell.wait_window()
        report = self.site.expect_report(page="menu-bar")
        self.assertEqual(report["firstSet"], {"ok": True, "value": None})
        second = report["secondSet"]
        self.assertTrue(second["ok"], second)
        self.assertEqual(second["value"][1], report["otherId"], "the first menu comes back")
        self.assertEqual(report["popupUnknown"], {"ok": True, "value": None})
        # The bar sits above the web view, which loses its height.
        bar_height = report["before"] - report["after"]
        self.assertGreater(bar_height, 10)
        self.assertLess(bar_height, 80)
        # On screen: the bar's rows above the web view are not the page's colour, the first
        # rows below it are.
        wait_for_bar_on_screen(shell, window, bar_height)

        # A menu bar takes a release that comes at once after the press for the start of a
        # drag through its menus; a user's slower click activates the item.
        window.move_mouse(13, bar_height // 2 + 1)
        window.move_mouse(12, bar_height // 2)
        time.sleep(0.1)
        harness.x_tool("xdotool", "mousedown", "1")
        time.sleep(0.7)
        harness.x_tool("xdotool", "mouseup", "1")
        click = self.site.expect_report(page="menu-click")
        self.assertEqual((click["channel"], click["message"], click["index"]), ("click", "click-me", 0))

        # The long item's id is past the inline limit: its message is parked and fetched.
        window.focus()
        window.key("ctrl+shift+k")
        long = self.site.expect_report(page="menu-click")
        self.assertEqual(long["channel"], "long")
        self.assertEqual(len(long["message"]), report["longIdLength"])
        self.assertTrue(long["message"].startswith("long-xxx"))

    def test_default_menu_as_the_application_menu(self):
        shell = self.start_shell("/menus/bar.html?app=1")
        window = shell.wait_window()
        report = self.site.expect_report(page="menu-bar")
        self.assertEqual(report["setApp"], {"ok": True, "value": None})
        self.assertEqual(report["texts"], ["Edit", "Window", "Help"])
        bar_height = report["before"] - report["after"]
        self.assertGreater(bar_height, 10)
        wait_for_bar_on_screen(shell, window, bar_height)


POPUP_PAGE = """<!doctype html>
<meta charset="utf-8">
<script src="/e2e.js"></script>
<script src="/bridge/bridge.js"></script>
<script>
// Pops a menu up at the pointer and lets go of its one item meanwhile (out of the menu, its
// resource closed); every message of the item's channel is reported, the end too, and once the
// end has come the menu pops up again, at a point.
(async () => {
  const internals = window.__SHELL_INTERNALS__;
  let menu;
  const handler = '__CHANNEL__:' + internals.transformCallback(async (m) => {
    e2e.report({ page: 'item-channel', ...m });
    if (!m.end) return;
    const second = await invoke('plugin:menu|popup',
      { rid: menu, kind: 'Menu', at: { Logical: { x: 40, y: 30 } } });
    e2e.report({ page: 'popped-again', second });
  });
  const item = await invoke('plugin:menu|new', { kind: 'MenuItem', options: { text: 'Save & Exit' }, handler });
  const other = { text: 'Other' };
  menu = (await invoke('plugin:menu|new', { kind: 'Menu', options: { items: [[item.value[0], 'MenuItem'], other] } })).value[0];
  const first = await invoke('plugin:menu|popup', { rid: menu, kind: 'Menu' });
  const removed = await invoke('plugin:menu|remove', { rid: menu, kind: 'Menu', item: [item.value[0], 'MenuItem'] });
  const closed = await invoke('plugin:resources|close', { rid: item.value[0] });
  e2e.report({ page: 'popped', first, removed, closed });
})();
</script>
"""


ABOUT_PAGE = """<!doctype html>
<meta charset="utf-8">
<script src="/e2e.js"></script>
<script src="/bridge/bridge.js"></script>
<script>
// A menu bar whose first item is an About item without an icon.
(async () => {
  const before = innerHeight;
  const bar = await invoke('plugin:menu|new', { kind: 'Menu', options: { items: [
    { item: { About: { name: 'Probe', version: '9' } }, text: 'About' }] } });
  const set = await invoke('plugin:menu|set_as_window_menu', { rid: bar.value[0] });
  while (innerHeight === before) await new Promise((r) => setTimeout(r, 50));
  e2e.report({ page: 'about-bar', set, bar: before - innerHeight });
})();
</script>
"""


class AboutDialog(harness.ShellTestCase):
    def test_without_an_icon_it_shows_the_applications(self):
        self.site.add_page("/menus/about.html", ABOUT_PAGE)
        shell = self.start_shell("/menus/about.html")
        window = shell.wait_window()
        report = self.site.expect_report(page="about-bar")
        self.assertEqual(report["set"], {"ok": True, "value": None})
        watcher = harness.MapWatcher()
        self.addCleanup(watcher.close)
        # A slow click, as a user's: the bar takes a quick release for the start of a drag.
        window.move_mouse(13, report["bar"] // 2 + 1)
        window.move_mouse(12, report["bar"] // 2)
        time.sleep(0.1)
        harness.x_tool("xdotool", "mousedown", "1")
        time.sleep(0.7)
        harness.x_tool("xdotool", "mouseup", "1")
        dialog = harness.wait_for(
            lambda: next((w for w, override in watcher.poll() if not override), None),
            what="the about dialog mapped")
        icon = png_rgba(harness.SOURCE_DIR / "icons" / "32x32.png")
        shot = shell.log_dir / "about.png"

        def logo_on_screen():
            harness.screenshot(shot)
            return shows_image(shot, harness.Window(dialog).geometry(), icon)

        harness.wait_for(logo_on_screen, what="the application's icon in the about dialog")


class PopupMenus(harness.ShellTestCase):
    def test_popups_and_the_end_of_an_items_channel(self):
        self.site.add_page("/menus/popup.html", POPUP_PAGE)
        watcher = harness.MapWatcher()
        self.addCleanup(watcher.close)
        shell = self.start_shell("/menus/popup.html")
        shell.wait_window()
        popped = self.site.expect_report(page="popped")
        ok = {"ok": True, "value": None}
        self.assertEqual((popped["first"], popped["removed"], popped["closed"]), (ok, ok, ok))

        def menus_mapped():
            return len([w for w, override in watcher.poll() if override])

        harness.wait_for(lambda: menus_mapped() >= 1, what="the pop-up on screen")
        mapped = menus_mapped()
        # The open pop-up still shows the item, so its channel lives until the menu closes;
        # then the end reaches the page, with the number of messages sent.
        harness.x_tool("xdotool", "key", "Escape")
        end = self.site.expect_report(page="item-channel")
        self.assertEqual((end.get("end"), end.get("index")), (True, 0))
        self.assertEqual(self.site.expect_report(page="popped-again")["second"], ok)
        harness.wait_for(lambda: menus_mapped() > mapped, what="the second pop-up on screen")
        harness.x_tool("xdotool", "key", "Escape")
        # GTK is given the event it asks for: it has no warning to write.
        self.assertNotIn("trigger event", shell.stderr)


if __name__ == "__main__":
    harness.main()
