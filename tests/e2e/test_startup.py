"""Start-up: an invalid site address ends the process before any window shows."""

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


if __name__ == "__main__":
    harness.main()
