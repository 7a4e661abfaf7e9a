"""The home host written as the userinfo of another host's address: the host the URL names is
what counts, so the window never shows that other host's page, and a frame of it stays empty."""

import time

from hostile import HostileCase, harness

OTHER_PORT = 3001
# The home host and its port before the "@", 127.0.0.1 on another port after it.
LANDED_PATH = "/hostile/landed.html"
DISGUISED = f"http://{harness.SITE_HOST}:{harness.SITE_PORT}@{harness.OTHER_HOST}:{OTHER_PORT}"

LANDED = ('<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script>'
          '<script>e2e.report({page: "landed"});</script>')


class DisguisedHost(HostileCase):
    def setUp(self) -> None:
        super().setUp()
        self.site.listen_extra_port(OTHER_PORT)
        self.site.add_page(LANDED_PATH, LANDED)

    def assert_never_landed(self) -> None:
        self.assertEqual(self.site.requests(path=LANDED_PATH), [], "the other host was loaded")
        self.assertEqual(self.site.reports(page="landed"), [])

    def test_location_set_by_script_leaves_the_site_instead_of_loading(self):
        # No user gesture: the engine's rules must stop the load, which then leaves the site.
        # The page leaves once only (its session storage remembers), so the return home does
        # not start it again.
        target = DISGUISED + LANDED_PATH
        page = ('<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script><script>'
                'const left = sessionStorage.getItem("left");'
                'e2e.report({page: "disguised", again: left !== null});'
                'if (left === null) { sessionStorage.setItem("left", "1");'
                f' setTimeout(() => {{ location = {target!r}; }}, 200); }}'
                '</script>')
        self.site.add_page("/hostile/disguised.html", page)
        shell = self.start_shell("/hostile/disguised.html")
        shell.wait_window()
        self.assertFalse(self.site.expect_report(page="disguised")["again"])
        launches = self.sandbox.wait_launches(1)
        self.assertEqual(launches, [{"program": "xdg-open", "args": [target]}])
        self.assertTrue(self.site.expect_report(page="disguised", again=True)["top"])
        time.sleep(1)
        self.assert_never_landed()
        self.assertEqual(self.sandbox.launches(), launches)
        self.assertTrue(shell.running(), shell.diagnostics())

    def test_frame_of_the_disguised_host_stays_empty(self):
        page = ('<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script>'
                f'<iframe src="{DISGUISED}{LANDED_PATH}?framed"></iframe>'
                '<script>e2e.report({page: "framing"});</script>')
        self.site.add_page("/hostile/framing.html", page)
        shell = self.start_shell("/hostile/framing.html")
        shell.wait_window()
        self.site.expect_report(page="framing")
        time.sleep(2)  # time for the frame to load, or for a wrongful launch and return home
        self.assert_never_landed()
        self.assertEqual(self.sandbox.launches(), [])
        self.assertEqual(len(self.site.requests(path="/hostile/framing.html")), 1,
                         "the window went home")
        self.assertTrue(shell.running(), shell.diagnostics())


if __name__ == "__main__":
    harness.main()
