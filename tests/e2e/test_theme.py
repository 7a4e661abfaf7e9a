"""The theme as one value against the desktop's real settings: the settings portal's colour
scheme where a portal answers, else the toolkit's theme. Each change of that value is one
"shell://theme-changed" event, and `theme` answers what the last event said. The faults a
real portal does not make (wrong types, errors, silence) are in test_window_commands.py."""

import time

import desktop_settings
import fake_dbus
import harness

PORTAL = "org.freedesktop.portal.Desktop"
SETTINGS = "org.freedesktop.portal.Settings"
PAGE = "/window/theme.html"


class Theme(harness.ShellTestCase):
    def start(self):
        self.shell = self.start_shell(PAGE)
        self.shell.wait_window()
        return self.site.expect_report(page="theme")["theme"]

    def changes(self):
        return [(r["payload"], r["theme"]) for r in self.site.reports(page="theme-changed")]

    def expect_change(self, theme):
        """The next change: its event says `theme`, and so does `theme` right after it."""
        report = self.site.expect_report(page="theme-changed", shell=self.shell)
        self.assertEqual((report["payload"], report["theme"]), (theme, theme), self.changes())

    def assert_no_other_changes(self, expected):
        time.sleep(1.5)  # time for a change that should not come to be reported
        self.assertEqual(self.changes(), [(t, t) for t in expected])

    def test_starting_dark_then_light_dark_and_prefer_light(self):
        portal = desktop_settings.start_portal(self)
        portal.set_color_scheme("prefer-dark")
        # The toolkit says light all along (it knows no colour scheme): the first change to
        # light is a change all the same.
        self.assertEqual(self.start(), "dark")
        for scheme, theme in (("default", "light"), ("prefer-dark", "dark"),
                              ("prefer-light", "light")):
            portal.set_color_scheme(scheme)
            self.expect_change(theme)
        self.assert_no_other_changes(["light", "dark", "light"])

    def test_starting_light_the_portal_decides_over_the_toolkit(self):
        toolkit = desktop_settings.start_toolkit_settings(self, "Adwaita-dark")
        portal = desktop_settings.start_portal(self)
        self.assertEqual(self.start(), "light")
        # Light to light is no change; the toolkit's own changes do not count either.
        portal.set_color_scheme("prefer-light")
        toolkit.set_theme("Adwaita")
        toolkit.set_theme("Adwaita-dark")
        for scheme, theme in (("prefer-dark", "dark"), ("default", "light"),
                              ("prefer-dark", "dark")):
            portal.set_color_scheme(scheme)
            self.expect_change(theme)
        self.assert_no_other_changes(["dark", "light", "dark"])

    def test_without_a_portal_the_toolkits_theme(self):
        toolkit = desktop_settings.start_toolkit_settings(self, "Adwaita")
        self.assertEqual(self.start(), "light")
        for name, theme in (("Adwaita-dark", "dark"), ("Adwaita", "light"),
                            ("Adwaita:dark", "dark")):
            toolkit.set_theme(name)
            self.expect_change(theme)
        toolkit.set_theme("HighContrast-dark")  # another dark theme: no change
        self.assert_no_other_changes(["dark", "light", "dark"])

    def test_a_portal_that_comes_back_is_read_again(self):
        first = fake_dbus.start_fake_service(self, PORTAL, {
            (SETTINGS, "Read"): lambda call: ("v", [("v", ("u", 1))]),
        })
        self.assertEqual(self.start(), "dark")
        first.stop()
        fake_dbus.start_fake_service(self, PORTAL, {
            (SETTINGS, "Read"): lambda call: ("v", [("v", ("u", 2))]),
        })
        self.expect_change("light")
        self.assert_no_other_changes(["light"])


if __name__ == "__main__":
    harness.main()
