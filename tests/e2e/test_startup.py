"""Start-up: the site address from LUMORA_DESKTOP_URL, as the parser normalises it, or a fatal
stop before any window shows when it does not parse; command-line options change nothing."""

import harness


class InvalidSiteAddress(harness.ShellTestCase):
    # (value of LUMORA_DESKTOP_URL, name of the parse failure reported after ": ")
    CASES = [
        ("", "RelativeUrlWithoutBase"),
        ("zoduviredez.com", "RelativeUrlWithoutBase"),
        ("https://zodu viredez.com", "InvalidDomainCharacter"),
        ("https://zoduviredez.com:99999", "InvalidPort"),
    ]

    def test_fatal_stop_without_a_window(self):
        for value, failure in self.CASES:
            with self.subTest(value=value):
                watcher = harness.MapWatcher()
                self.addCleanup(watcher.close)
                shell = self.start_shell(url=value)
                status = shell.wait_exit()
                self.assertEqual(status, 101, shell.diagnostics())
                self.assertIn(f"LUMORA_DESKTOP_URL must be a valid URL: {failure}", shell.stderr)
                self.assertEqual(watcher.poll(), [], "a window was shown")
                self.assertEqual(self.site.requests(), [])
                self.assertFalse(self.sandbox.data_dir.exists(),
                                 "the data directory was created before the address was checked")



class SiteAddress(harness.ShellTestCase):
    # (value of LUMORA_DESKTOP_URL, address the window loads): used as the URL parser gives it,
    # with no trimming or rewriting by the shell itself.
    CASES = [
        ("HTTP://LOCALHOST:3000/window/title.html", "http://localhost:3000/window/title.html"),
        ("  http://localhost:3000/window/title.html?q=1 \n",
         "http://localhost:3000/window/title.html?q=1"),
        ("http://local\thost:3000/window/title.html", "http://localhost:3000/window/title.html"),
        ("http://localhost:3000", "http://localhost:3000/"),
    ]

    def test_the_window_loads_the_parsed_address(self):
        for value, loaded in self.CASES:
            with self.subTest(value=value):
                shell = self.start_shell(url=value)
                shell.wait_window()
                report = self.site.expect_report()
                self.assertEqual(report["href"], loaded)
                shell.stop()


class CommandLine(harness.ShellTestCase):
    # The shell has no options of its own and hands its arguments to the toolkit, which
    # neither refuses one it does not know nor answers --help.
    CASES = [["--foo"], ["--help"]]

    def test_options_leave_start_up_alone(self):
        for args in self.CASES:
            with self.subTest(args=args):
                shell = self.start_shell("/window/title.html", args=args)
                shell.wait_window()
                report = self.site.expect_report(page="window")
                self.assertEqual(report["href"], self.site.url("/window/title.html"))
                self.assertTrue(shell.running(), shell.diagnostics())
                self.assertEqual(shell.stdout, "", "a usage text was printed")
                shell.stop()


if __name__ == "__main__":
    harness.main()
