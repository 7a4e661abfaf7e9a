"""The opener group in the real shell: URLs go to the fake launchers on PATH, files to a fake
file manager or a fake portal on the test's private session bus, and the page's new-window
links become open_url calls."""

import os
import urllib.parse

import fake_dbus
import harness

FILE_MANAGER = "org.freedesktop.FileManager1"
PORTAL = "org.freedesktop.portal.Desktop"
OPEN_URI = "org.freedesktop.portal.OpenURI"
SERVICE_UNKNOWN = "org.freedesktop.DBus.Error.ServiceUnknown: "
ENOENT = "No such file or directory (os error 2)"
HTTPS = "https://example.org/a/b?q=1&r=%20#frag"
REVEALS = 40
MUTE_TEXT = "the file manager did not answer within 5 seconds"


def open_url(url, **extra):
    return {"cmd": "plugin:opener|open_url", "payload": {"url": url, **extra}}


def reveal(paths):
    return {"cmd": "plugin:opener|reveal_item_in_dir", "payload": {"paths": paths}}


def file_url(path):
    # Everything but the unreserved characters, the sub-delimiters, ":", "@" and "/" encoded.
    return "file://" + urllib.parse.quote(path, safe="!$&'()*+,;=:@/")


def calls_to(service, interface):
    # Other programs on the bus look at the services too (the toolkit asks the portal about
    # its other interfaces); only the calls to the interface under test count.
    return [call for call in service.calls if call.interface == interface]


def error_starting(prefix, *parts):
    def check(result):
        return (result.get("ok") is False and result["error"].startswith(prefix)
                and all(part in result["error"] for part in parts))
    return check


class OpenUrl(harness.ShellTestCase):
    def test_the_scope_decides_and_admitted_urls_reach_xdg_open_unchanged(self):
        refused = "Not allowed to open url "
        self.assert_calls([
            (open_url(HTTPS), harness.ok(None)),
            (open_url("mailto:someone@example.org", **{"with": None}), harness.ok(None)),
            (open_url("HTTPS://EXAMPLE.ORG/"), harness.error(refused + "HTTPS://EXAMPLE.ORG/")),
            (open_url("file:///etc/passwd"), harness.error(refused + "file:///etc/passwd")),
            (open_url("ftp://example.org/f"), harness.error(refused + "ftp://example.org/f")),
            (open_url(""), harness.error(refused)),
            (open_url(HTTPS, **{"with": "firefox"}), harness.error(refused + HTTPS + " with firefox")),
            ({"cmd": "plugin:opener|open_path", "payload": {"path": "/"}},
             harness.error("Command plugin:opener|open_path not allowed by ACL")),
        ])
        # Each fake writes its record once it runs, detached: the two may come in either order.
        launches = self.sandbox.wait_launches(2)
        self.assertCountEqual(launches, [
            {"program": "xdg-open", "args": [HTTPS]},
            {"program": "xdg-open", "args": ["mailto:someone@example.org"]},
        ])


class NoLauncher(harness.ShellTestCase):
    # Neither the fakes nor the system's own programs are on PATH.
    system_path = False

    def test_open_url_fails_with_the_error_of_the_last_candidate(self):
        self.sandbox.remove_fakes(harness.FAKE_LAUNCHERS)
        self.assert_calls([(open_url(HTTPS), harness.error(ENOENT))])
        self.assertEqual(self.sandbox.launches(), [])


class Reveal(harness.ShellTestCase):
    def setUp(self):
        super().setUp()
        folder = self.sandbox.home / "Documents"
        (folder / "sub").mkdir(parents=True)
        self.first = folder / "report 1.txt"
        self.second = folder / "sub" / "\u00fcber#%.txt"
        for path in (self.first, self.second):
            path.write_text("x")
        # Named through a symbolic link: the file manager gets the file it points to.
        self.second_link = self.sandbox.home / "link.txt"
        self.second_link.symlink_to(self.second)

    def real(self, path):
        return os.path.realpath(path)

    def file_manager(self, handler=lambda call: None):
        return fake_dbus.start_fake_service(self, FILE_MANAGER, {(FILE_MANAGER, "ShowItems"): handler})

    def portal(self, handler=lambda call: ("o", ["/org/freedesktop/portal/desktop/request/1_0/t"])):
        return fake_dbus.start_fake_service(self, PORTAL, {(OPEN_URI, "OpenDirectory"): handler})

    def test_the_file_manager_gets_every_file_url_and_a_missing_path_reaches_no_one(self):
        file_manager, portal = self.file_manager(), self.portal()
        missing = str(self.sandbox.home / "missing.txt")
        self.assert_calls([
            (reveal([str(self.first), str(self.second_link)]), harness.ok(None)),
            (reveal([str(self.first), missing]), harness.error(ENOENT)),
        ])
        call, = calls_to(file_manager, FILE_MANAGER)
        self.assertEqual((call.path, call.interface, call.member, call.signature),
                         ("/org/freedesktop/FileManager1", FILE_MANAGER, "ShowItems", "ass"))
        self.assertEqual(call.args, [[file_url(self.real(self.first)),
                                      file_url(self.real(self.second))], ""])
        self.assertIn("%C3%BCber%23%25.txt", call.args[0][1])
        self.assertEqual(calls_to(portal, OPEN_URI), [])

    def test_without_a_file_manager_the_portal_gets_a_descriptor_of_the_first_path(self):
        portal = self.portal()
        self.assert_calls([(reveal([str(self.second_link), str(self.first)]), harness.ok(None))])
        call, = calls_to(portal, OPEN_URI)
        self.assertEqual((call.path, call.interface, call.member, call.signature),
                         ("/org/freedesktop/portal/desktop", OPEN_URI, "OpenDirectory", "sha{sv}"))
        # The descriptor arrives as the file it refers to.
        self.assertEqual(call.args, ["", self.real(self.second), {}])

    def test_failed_calls_come_back_as_name_and_message(self):
        # Nobody on the bus: the bus itself answers. With an empty list the file manager's
        # failure is the answer; otherwise the portal's.
        self.assert_calls([
            (reveal([]), error_starting(SERVICE_UNKNOWN, FILE_MANAGER)),
            (reveal([str(self.first)]), error_starting(SERVICE_UNKNOWN, PORTAL)),
        ])

        def refuse(call):
            raise fake_dbus.DBusError("org.example.FileManager.Busy", "try later")

        def refuse_without_details(call):
            raise fake_dbus.DBusError("org.freedesktop.portal.Error.Failed", None)

        file_manager = self.file_manager(refuse)
        portal = self.portal(refuse_without_details)
        self.assert_calls([
            (reveal([]), harness.error("org.example.FileManager.Busy: try later")),
            (reveal([str(self.first)]),
             harness.error("org.freedesktop.portal.Error.Failed: no details")),
        ])
        self.assertEqual(len(calls_to(file_manager, FILE_MANAGER)), 2)
        self.assertEqual(len(calls_to(portal, OPEN_URI)), 1)

    def test_reveals_waiting_on_it_hold_no_worker_and_end_at_the_timeout(self):
        # The file manager takes every call and never answers. 40 reveals outnumber the task
        # pool's workers; an open_url made after them must still be answered at once, and each
        # reveal must end with the timeout's text, without a try through the portal.
        file_manager = self.file_manager(lambda call: fake_dbus.NO_REPLY)
        portal = self.portal()
        page = ('<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script><script>'
                '(async () => {'
                ' const invoke = window.__SHELL_INTERNALS__.invoke;'
                ' const start = performance.now();'
                ' const settle = (p) => p.then((v) => ({ok: true, value: v}),'
                '   (e) => ({ok: false, error: String(e), ms: performance.now() - start}));'
                ' let revealsDone = 0;'
                f' const reveals = Array.from({{length: {REVEALS}}}, () => settle('
                f'   invoke("plugin:opener|reveal_item_in_dir", {{paths: [{str(self.first)!r}]}}))'
                '   .then((r) => { revealsDone++; return r; }));'
                f' const opened = await settle(invoke("plugin:opener|open_url", {{url: {HTTPS!r}}}));'
                ' const openMs = performance.now() - start;'
                ' const revealsBeforeOpen = revealsDone;'
                ' e2e.report({page: "mute", opened, openMs, revealsBeforeOpen,'
                '   reveals: await Promise.all(reveals)});'
                '})();</script>')
        self.site.add_page("/opener/mute.html", page)
        shell = self.start_shell("/opener/mute.html")
        shell.wait_window()
        report = self.site.expect_report(harness.TIMEOUT + 10, page="mute")
        self.assertEqual(report["opened"], {"ok": True, "value": None})
        self.assertEqual(report["revealsBeforeOpen"], 0, "open_url waited for the reveals")
        self.assertEqual(len(report["reveals"]), REVEALS)
        for result in report["reveals"]:
            self.assertEqual((result["ok"], result["error"]), (False, MUTE_TEXT))
        self.assertEqual(self.sandbox.wait_launches(1), [{"program": "xdg-open", "args": [HTTPS]}])
        self.assertEqual(len(calls_to(file_manager, FILE_MANAGER)), REVEALS)
        self.assertEqual(calls_to(portal, OPEN_URI), [])
        ends = sorted(result["ms"] for result in report["reveals"])
        print(f"\nopen_url answered after {report['openMs']:.0f} ms with {REVEALS} reveals waiting;"
              f" the reveals failed after {ends[0]:.0f} to {ends[-1]:.0f} ms")
        self.assertTrue(shell.running(), shell.diagnostics())


class LinkClicks(harness.ShellTestCase):
    def test_a_new_window_link_opens_outside_unless_alt_or_another_button_is_used(self):
        target = self.site.other_url("/bridge/elsewhere.html?q=1#f")
        shell = self.start_shell("/opener/link.html")
        window = shell.wait_window()
        self.site.expect_report(page="link-ready")
        width, height = window.client_size()
        x, y = width // 2, height // 2

        # Left to the page: the script neither cancels these nor calls the opener.
        window.move_mouse(x + 1, y + 1)
        window.move_mouse(x, y)
        harness.x_tool("xdotool", "keydown", "alt", "click", "1", "keyup", "alt")
        press = self.site.expect_report(page="press")
        self.assertEqual((press["type"], press["altKey"], press["prevented"]), ("click", True, False))
        window.click(x, y, button=2)
        press = self.site.expect_report(page="press")
        self.assertEqual((press["type"], press["button"], press["prevented"]),
                         ("auxclick", 1, False))

        window.click(x, y)
        press = self.site.expect_report(page="press")
        self.assertEqual((press["type"], press["prevented"]), ("click", True))
        self.assertEqual(self.sandbox.wait_launches(1),
                         [{"program": "xdg-open", "args": [target]}])

        # Only the plain click reached the opener, and the page stayed where it was.
        self.assertEqual(self.site.reports(page="request"), [], "open_url was not refused")
        self.assertEqual(len(self.sandbox.launches()), 1)
        self.assertEqual(len(self.site.reports(page="link-ready")), 1)
        self.assertEqual(self.site.requests(path="/bridge/elsewhere.html"), [])
        self.assertTrue(shell.running(), shell.diagnostics())


if __name__ == "__main__":
    harness.main()
