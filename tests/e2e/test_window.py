"""The main window: title, size, closing, and instances side by side."""

import time

import harness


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


if __name__ == "__main__":
    harness.main()
