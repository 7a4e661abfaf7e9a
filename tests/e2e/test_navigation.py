"""The navigation policy seen from outside: on-site links stay, other hosts go to the desktop."""

import harness


class Navigation(harness.ShellTestCase):
    def follow_link(self, window, page):
        window.click()
        return self.site.expect_report(page=page)

    def test_on_site_link_is_followed_in_place(self):
        shell = self.start_shell("/nav/home.html")
        window = shell.wait_window()
        self.site.expect_report(page="home")
        report = self.follow_link(window, "onsite")
        self.assertEqual(report["href"], self.site.url("/nav/onsite.html"))
        self.assertTrue(report["top"])
        self.assertEqual(self.sandbox.launches(), [])

    def test_link_to_another_host_opens_outside_and_returns_home(self):
        shell = self.start_shell("/nav/home.html")
        window = shell.wait_window()
        self.site.expect_report(page="home")
        self.follow_link(window, "onsite")
        window.click()
        target = self.site.other_url("/nav/away.html?from=link")
        launches = self.sandbox.wait_launches(1)
        self.assertEqual(launches, [{"program": "xdg-open", "args": [target]}])
        # The window goes back to the home URL, losing the page it was on.
        home = self.site.expect_report(page="home")
        self.assertEqual(home["href"], self.site.url("/nav/home.html"))
        self.assertEqual(self.site.requests(path="/nav/away.html"), [],
                         "the other site was loaded")
        self.assertEqual(self.sandbox.launches(), launches)
        self.assertTrue(shell.running())

    def test_frame_navigating_to_another_host_sends_the_window_home(self):
        shell = self.start_shell("/frame/home.html")
        window = shell.wait_window()
        self.site.expect_report(page="home")
        self.follow_link(window, "frame-host")
        inner = self.site.expect_report(page="frame-inner")
        self.assertFalse(inner["top"])
        target = self.site.other_url("/frame/away.html?from=frame")
        launches = self.sandbox.wait_launches(1)
        self.assertEqual(launches, [{"program": "xdg-open", "args": [target]}])
        home = self.site.expect_report(page="home")
        self.assertEqual(home["href"], self.site.url("/frame/home.html"))
        self.assertTrue(home["top"])
        self.assertEqual(self.site.requests(path="/frame/away.html"), [],
                         "the frame loaded the other site")
        self.assertEqual(self.sandbox.launches(), launches)


if __name__ == "__main__":
    harness.main()
