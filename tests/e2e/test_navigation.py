"""The navigation policy seen from outside: on-site links stay, other hosts go to the desktop
when the user follows them; a frame going elsewhere on its own is only refused."""

import time
import urllib.parse

import harness


def link_page(target):
    return "/nav/link.html?to=" + urllib.parse.quote(target, safe="")


class NavigationTestCase(harness.ShellTestCase):
    def follow_link(self, window, page):
        """Clicks the page's one link and waits for the page it leads to."""
        window.click()
        return self.site.expect_report(page=page)


class Navigation(NavigationTestCase):
    def assert_left_for(self, target, home_url):
        """The target went to xdg-open alone, and the window loaded the home URL again."""
        launches = self.sandbox.wait_launches(1)
        self.assertEqual(launches, [{"program": "xdg-open", "args": [target]}])
        home = self.site.expect_report(href=home_url)
        self.assertTrue(home["top"])
        self.assertEqual(self.site.requests(path=urllib.parse.urlsplit(target).path), [],
                         "the other site was loaded")
        self.assertEqual(self.sandbox.launches(), launches)

    def test_on_site_links_are_followed_in_place(self):
        extra = self.site.listen_extra_port()
        # (target, where the page says it is once loaded)
        cases = [
            ("onsite.html", self.site.url("/nav/onsite.html")),
            (f"http://localhost:{extra}/nav/onsite.html?port",
             f"http://localhost:{extra}/nav/onsite.html?port"),
            # The engine resolves every *.localhost name to loopback by itself.
            ("http://www.localhost:3000/nav/onsite.html?www",
             "http://www.localhost:3000/nav/onsite.html?www"),
        ]
        for target, location in cases:
            with self.subTest(target=target):
                shell = self.start_shell(link_page(target))
                window = shell.wait_window()
                self.site.expect_report(page="link")
                report = self.follow_link(window, "onsite")
                self.assertEqual(report["href"], location)
                self.assertTrue(report["top"])
                self.assertEqual(self.sandbox.launches(), [])
                shell.stop()

    def test_link_to_another_host_opens_outside_and_returns_home(self):
        shell = self.start_shell("/nav/home.html")
        window = shell.wait_window()
        self.site.expect_report(page="home")
        self.follow_link(window, "onsite")
        window.click()
        # Back to the home URL, losing the page it was on.
        self.assert_left_for(self.site.other_url("/nav/away.html?from=link"),
                             self.site.url("/nav/home.html"))
        self.assertTrue(shell.running())

    def test_hosts_that_are_not_the_home_host(self):
        # (origin of the home URL, link target): a sub-domain other than "www.", a host with
        # "www." twice (only one is removed), and loopback home hosts in IP form.
        cases = [
            ("http://localhost:3000", "http://sub.localhost:3000/nav/away.html"),
            ("http://localhost:3000", "http://www.www.localhost:3000/nav/away.html"),
            ("http://127.0.0.1:3000", "http://localhost:3000/nav/away.html"),
            ("http://[::1]:3000", "http://127.0.0.1:3000/nav/away.html"),
        ]
        for origin, target in cases:
            with self.subTest(origin=origin, target=target):
                self.sandbox.record.unlink(missing_ok=True)
                home_url = origin + link_page(target)
                shell = self.start_shell(url=home_url)
                window = shell.wait_window()
                self.site.expect_report(page="link")
                window.click()
                self.assert_left_for(target, home_url)
                shell.stop()

    def test_frame_leaving_by_itself_is_refused_and_nothing_else_happens(self):
        # Only a user's own navigation leaves for the desktop: a frame that goes to another
        # host by script, or loads from one, would otherwise open links on the desktop at will
        # and send the window home, where the frame does it again. The shell starts on the
        # frame's page, so no click comes before the frame's navigation.
        shell = self.start_shell("/frame/host.html")
        shell.wait_window()
        self.site.expect_report(page="frame-host")
        inner = self.site.expect_report(page="frame-inner")
        self.assertFalse(inner["top"])
        time.sleep(2)  # time for a wrongful launch and return home
        self.assertEqual(self.sandbox.launches(), [])
        self.assertEqual(len(self.site.requests(path="/frame/host.html")), 1,
                         "the window went home")
        self.assertEqual(self.site.requests(path="/frame/away.html"), [])
        self.assertTrue(shell.running(), shell.diagnostics())

    def test_home_page_embedding_another_host_loads_once(self):
        shell = self.start_shell("/frame/embeds-other-host.html")
        shell.wait_window()
        self.site.expect_report(page="embedding")
        time.sleep(2)  # time for a wrongful launch and return home
        self.assertEqual(self.sandbox.launches(), [])
        self.assertEqual(len(self.site.requests(path="/frame/embeds-other-host.html")), 1,
                         "the window loaded its home page again")
        self.assertEqual(self.site.requests(path="/frame/away.html"), [])
        call = self.site.expect_report(page="embedding-call")
        self.assertEqual(call["version"], harness.ok("0.1.2"))
        self.assertEqual(len(self.site.reports(page="embedding")), 1)

    def test_page_leaving_by_script_opens_outside_and_returns_home(self):
        # No user gesture, but the main frame: the engine's content rules stop the load before
        # it is sent and the window leaves the site as for a click. The page leaves once only
        # (its session storage remembers), so the return home does not start it again.
        target = self.site.other_url("/nav/away.html?from=script")
        page = ('<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script><script>'
                'const left = sessionStorage.getItem("left");'
                'e2e.report({page: "leaves-by-script", again: left !== null});'
                'if (left === null) { sessionStorage.setItem("left", "1");'
                f' setTimeout(() => {{ location.href = {target!r}; }}, 200); }}'
                '</script>')
        self.site.add_page("/nav/leaves-by-script.html", page)
        shell = self.start_shell("/nav/leaves-by-script.html")
        shell.wait_window()
        self.assertFalse(self.site.expect_report(page="leaves-by-script")["again"])
        launches = self.sandbox.wait_launches(1)
        self.assertEqual(launches, [{"program": "xdg-open", "args": [target]}])
        self.site.expect_report(page="leaves-by-script", again=True)
        self.assertEqual(self.site.requests(path="/nav/away.html"), [], "the other site was loaded")
        time.sleep(1)
        self.assertEqual(self.sandbox.launches(), launches)
        self.assertTrue(shell.running(), shell.diagnostics())

    def test_click_on_a_link_to_another_host_in_a_frame_opens_outside_and_returns_home(self):
        shell = self.start_shell("/frame/link-frame.html")
        window = shell.wait_window()
        self.site.expect_report(page="link-frame")
        self.assertFalse(self.site.expect_report(page="link")["top"])
        window.click()
        self.assert_left_for(self.site.other_url("/frame/away.html?from=click"),
                             self.site.url("/frame/link-frame.html"))


class MailAndPhoneLinks(NavigationTestCase):
    MAIL = "mailto:a.person+tag@example.org?subject=Hi%20there&body=x"
    PHONE = "tel:+1-555-0100"

    def assert_still_answering(self, window, page_url):
        window.focus()
        window.key("c")
        answered = self.site.expect_report(page="answered")
        self.assertEqual((answered["href"], answered.get("ok")), (page_url, "0.1.2"), answered)

    def test_a_click_opens_the_default_handler_once_and_the_page_stays(self):
        shell = self.start_shell("/nav/mail-phone.html")
        window = shell.wait_window()
        self.site.expect_report(page="mail-phone")
        width, height = window.client_size()
        launched = []
        for x, target in ((width // 4, self.MAIL), (3 * width // 4, self.PHONE)):
            with self.subTest(target=target):
                window.click(x, height // 2)
                launched.append({"program": "xdg-open", "args": [target]})
                self.assertEqual(self.sandbox.wait_launches(len(launched)), launched)
                self.assert_still_answering(window, self.site.url("/nav/mail-phone.html"))
                self.assertEqual(self.sandbox.launches(), launched, "launched twice")
        # Never left or loaded again.
        self.assertEqual(len(self.site.reports(page="mail-phone")), 1)
        self.assertTrue(shell.running())

    def test_one_nobody_clicked_for_opens_nothing_and_the_page_stays(self):
        self.site.add_page("/nav/scripted-mail.html", (
            '<meta charset="utf-8"><script src="/e2e.js"></script><script>'
            'addEventListener("load", async () => {{ location.href = "{}";'
            ' await new Promise((done) => setTimeout(done, 500));'
            ' e2e.report({{page: "mail-phone"}}); }});'
            'addEventListener("keydown", async () => {{'
            ' const v = await window.__SHELL_INTERNALS__.invoke("plugin:app|version");'
            ' e2e.report({{page: "answered", ok: v}}); }});'
            '</script>').format(self.MAIL))
        shell = self.start_shell("/nav/scripted-mail.html")
        window = shell.wait_window()
        self.site.expect_report(page="mail-phone")
        self.assert_still_answering(window, self.site.url("/nav/scripted-mail.html"))
        self.assertEqual(self.sandbox.launches(), [])


class NoHomeHost(NavigationTestCase):
    def test_site_address_without_a_host_allows_every_navigation(self):
        page = ('<meta charset="utf-8"><a href="{}" style="position:fixed;inset:0">on</a>'
                '<script>addEventListener("load", () => fetch("{}", {{method: "POST", '
                'body: JSON.stringify({{page: "data", href: location.href}})}}))</script>'
                .format(self.site.url("/nav/onsite.html"), self.site.url("/report")))
        home = "data:text/html," + urllib.parse.quote(page, safe="")
        shell = self.start_shell(url=home)
        window = shell.wait_window()
        self.assertEqual(self.site.expect_report(page="data")["href"], home)
        onsite = self.follow_link(window, "onsite")
        self.assertEqual(onsite["href"], self.site.url("/nav/onsite.html"))
        window.click()
        away = self.site.expect_report(page="away")
        self.assertEqual(away["href"], self.site.other_url("/nav/away.html?from=link"))
        self.assertEqual(self.sandbox.launches(), [])


class DefaultHandlerLaunch(NavigationTestCase):
    # Only the fakes are on PATH, so which of them exist decides the candidate that runs.
    system_path = False

    def test_first_candidate_present_is_started_detached(self):
        target = self.site.other_url("/nav/away.html?launch")
        # (launchers present, the one call expected)
        cases = [
            (("xdg-open", "gio", "gnome-open", "kde-open"), ("xdg-open", [target])),
            (("gio", "gnome-open", "kde-open"), ("gio", ["open", target])),
            (("gnome-open", "kde-open"), ("gnome-open", [target])),
            (("kde-open",), ("kde-open", [target])),
        ]
        for present, (program, args) in cases:
            with self.subTest(present=present):
                self.sandbox.remove_fakes(harness.FAKE_LAUNCHERS)
                self.sandbox.install_fakes(present)
                self.sandbox.record.unlink(missing_ok=True)
                shell = self.start_shell(link_page(target))
                window = shell.wait_window()
                self.site.expect_report(page="link")
                self.follow_link(window, "link")  # back home after the launch
                launch, = self.sandbox.wait_launches(1)
                self.assertEqual((launch["program"], launch["args"]), (program, args))
                detail, = self.sandbox.launches(detail=True)
                # Detached: a session of its own, standard streams on the null device.
                self.assertTrue(detail["session_leader"], detail)
                self.assertEqual(detail["stdio"], ["/dev/null"] * 3)
                shell.stop()


class NoDefaultHandler(harness.ShellTestCase):
    # Nothing on PATH can open a link: not the fakes, not the system's own programs.
    system_path = False

    def test_leaving_link_is_still_refused_and_the_window_returns_home(self):
        self.sandbox.remove_fakes(harness.FAKE_LAUNCHERS)
        target = self.site.other_url("/nav/away.html?nothing-to-open-it")
        shell = self.start_shell(link_page(target))
        window = shell.wait_window()
        self.site.expect_report(page="link")
        window.click()
        home = self.site.expect_report(page="link")
        self.assertEqual(home["href"], self.site.url(link_page(target)))
        self.assertEqual(self.site.requests(path="/nav/away.html"), [])
        self.assertTrue(shell.running(), shell.diagnostics())
        self.assertNotIn("os error", shell.stderr, "a failed launch was reported")


class OtherSchemes(harness.ShellTestCase):
    def test_leaving_link_with_a_scheme_outside_the_opener_set_is_not_launched(self):
        # Page content must not reach the desktop's handlers for arbitrary schemes; such a
        # navigation is refused like any other that leaves the site, but nothing is started.
        target = "ssh://127.0.0.1/nav/away.html"
        shell = self.start_shell(link_page(target))
        window = shell.wait_window()
        self.site.expect_report(page="link")
        window.click()
        self.site.expect_report(page="link")
        # A launch would have been started before the return home; give its process time to
        # write its record.
        time.sleep(2)
        self.assertEqual(self.sandbox.launches(), [])
        self.assertTrue(shell.running())


if __name__ == "__main__":
    harness.main()
