"""The main window: title, size, closing, and instances side by side."""

import os
import re
import signal
import struct
import time
import zlib

import harness


def png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG into (width, height, bytes)."""
    data = path.read_bytes()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,), kind = struct.unpack(">I", data[pos:pos + 4]), data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, color, interlace) == (8, 6, 0), "only 8-bit RGBA is decoded here"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out = zlib.decompress(idat), width * 4, bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        out += line
        previous = line
    return width, height, bytes(out)


class MainWindow(harness.ShellTestCase):
    def test_title_and_client_size(self):
        shell = self.start_shell("/window/title.html")
        window = shell.wait_window()
        report = self.site.expect_report(page="window")
        self.assertEqual(report["href"], self.site.url("/window/title.html"))
        # The page's own document title must not replace the window's.
        self.assertEqual(report["title"], "A document title the window must not take")
        self.assertEqual(window.title(), "Lumora")
        self.assertEqual(window.wm_name(), "Lumora")
        self.assertEqual(window.client_size(), (1280, 800))
        self.assertEqual(len(shell.windows()), 1, "the shell shows exactly one window")
        hints = window.property_text("WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 800 by 600", hints)
        self.assertNotIn("maximum size", hints)

    def test_window_icon_is_the_built_in_icon(self):
        shell = self.start_shell("/window/title.html")
        window = shell.wait_window()
        self.site.expect_report(page="window")
        icon = window.cardinals("_NET_WM_ICON")
        width, height, rgba = png_rgba(harness.SOURCE_DIR / "icons" / "32x32.png")
        self.assertEqual(icon[:2], [width, height], "the first icon is not 32x32")
        # _NET_WM_ICON holds ARGB cardinals, rows top to bottom.
        expected = [(a << 24) | (r << 16) | (g << 8) | b
                    for r, g, b, a in zip(rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4])]
        pixels = icon[2:2 + width * height]
        # Fully transparent pixels may lose their colour on the way; compare the visible ones.
        visible = [(i, p, e) for i, (p, e) in enumerate(zip(pixels, expected)) if e >> 24]
        self.assertEqual([x for x in visible if x[1] != x[2]][:5], [])

    def test_scale_factor_scales_the_physical_size(self):
        shell = self.start_shell("/window/title.html", env={"GDK_SCALE": "2"})
        window = shell.wait_window()
        self.site.expect_report(page="window")
        self.assertEqual(window.client_size(), (2560, 1600))

    def test_closing_the_window_exits_with_status_0(self):
        shell = self.start_shell("/window/title.html")
        window = shell.wait_window()
        self.site.expect_report(page="window")
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0, shell.diagnostics())

    def test_page_closing_itself_leaves_the_window_open(self):
        # window.close() destroys only the web view; the window, and so the process, stay.
        shell = self.start_shell("/window/close-self.html")
        window = shell.wait_window()
        self.site.expect_report(page="close-self")
        time.sleep(3)  # time for a wrongly closed window to end the process
        self.assertTrue(shell.running(), shell.diagnostics())
        self.assertTrue(window.is_visible())
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0, shell.diagnostics())

    def test_request_for_a_new_window_has_no_effect(self):
        shell = self.start_shell("/window/open.html")
        window = shell.wait_window()
        self.site.expect_report(page="open-ready")
        window.click()
        self.assertTrue(self.site.expect_report(page="open")["returnedNull"])
        time.sleep(2)  # time for a wrongly created window to show and load
        self.assertEqual(len(shell.windows()), 1)
        self.assertEqual(self.site.requests(path="/window/opened.html"), [])
        self.assertEqual(self.sandbox.launches(), [])

    def test_second_instance_runs_beside_the_first(self):
        first = self.start_shell("/window/title.html")
        first_window = first.wait_window()
        self.site.expect_report(page="window")
        second = self.start_shell("/window/title.html")
        second_window = second.wait_window()
        self.site.expect_report(page="window")
        self.assertNotEqual(first_window.id, second_window.id)
        self.assertTrue(first.running() and second.running())
        self.assertEqual(second_window.title(), "Lumora")

        # Independent: closing one leaves the other running with its window.
        second_window.request_close()
        self.assertEqual(second.wait_exit(), 0, second.diagnostics())
        self.assertTrue(first.running(), first.diagnostics())
        self.assertTrue(first_window.is_visible())
        first_window.request_close()
        self.assertEqual(first.wait_exit(), 0, first.diagnostics())


class WebProcessCrash(harness.ShellTestCase):
    def test_crashed_page_is_loaded_again(self):
        shell = self.start_shell("/window/title.html")
        shell.wait_window()
        self.site.expect_report(page="window")
        web = harness.wait_for(lambda: shell.web_processes(),
                               what="the engine's web process", diagnostics=shell.diagnostics)
        for pid in web:
            os.kill(pid, signal.SIGKILL)
        # The window does not stay dead: the home URL loads in a new web process.
        again = self.site.expect_report(page="window")
        self.assertEqual(again["href"], self.site.url("/window/title.html"))
        self.assertTrue(shell.running(), shell.diagnostics())
        self.assertFalse(set(shell.web_processes()) & set(web))


class UnderAWindowManager(harness.ShellTestCase):
    def test_shown_decorated_and_focused_with_the_web_view_taking_keys(self):
        self.start_window_manager()
        shell = self.start_shell("/window/keys.html")
        window = shell.wait_window()
        self.site.expect_report(page="keys")
        frame = window.cardinals("_NET_FRAME_EXTENTS")
        self.assertTrue(frame and frame[2] > 0, f"no title bar: _NET_FRAME_EXTENTS {frame}")
        state = window.property_text("_NET_WM_STATE")
        for flag in ("MAXIMIZED", "FULLSCREEN", "ABOVE", "HIDDEN"):
            self.assertNotIn(flag, state)
        self.assertEqual(window.client_size(), (1280, 800))
        # No click and no focus request from the test: the key goes wherever focus is.
        harness.wait_for(lambda: harness.x_tool("xdotool", "getwindowfocus").stdout.strip()
                         == str(window.id), what="the window to have the focus")
        window.key("k")
        self.assertEqual(self.site.expect_report(page="key")["key"], "k")


if __name__ == "__main__":
    harness.main()
