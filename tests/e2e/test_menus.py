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


if __name__ == "__main__":
    harness.main()
