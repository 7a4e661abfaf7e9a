"""The web engine's data directory under XDG_DATA_HOME: cookies persist on disk, only the
owner may enter it, and a directory that cannot be made stops start-up."""

import os
import shutil
import stat
import subprocess

import harness


class DataDirectory(harness.ShellTestCase):
    def test_persistent_cookie_is_kept_in_the_cookie_file(self):
        shell = self.start_shell("/cookie/set.html")
        window = shell.wait_window()
        report = self.site.expect_report(page="cookie-set")
        self.assertIn("e2e_persistent=kept-on-disk", report["cookie"])
        # The engine may write the file only when it shuts down.
        window.request_close()
        self.assertEqual(shell.wait_exit(), 0, shell.diagnostics())
        cookies = self.sandbox.data_dir / "cookies"
        self.assertTrue(cookies.is_file(), f"no cookie file; directory holds "
                        f"{sorted(p.name for p in self.sandbox.data_dir.iterdir())}")
        lines = cookies.read_text(errors="replace").splitlines()
        self.assertTrue(any("e2e_persistent" in l and "kept-on-disk" in l for l in lines),
                        f"cookie not in the file: {lines}")

        # A later start shares the directory, and so the cookie.
        again = self.start_shell("/cookie/show.html")
        again.wait_window()
        shown = self.site.expect_report(page="cookie-show")
        self.assertIn("e2e_persistent=kept-on-disk", shown["cookie"])

    def test_directory_is_created_owner_only(self):
        # It holds the site's session cookies in a plain-text file.
        shell = self.start_shell("/window/title.html")
        shell.wait_window()
        self.site.expect_report(page="window")
        mode = stat.S_IMODE(self.sandbox.data_dir.stat().st_mode)
        self.assertEqual(mode, 0o700, oct(mode))


class ExistingDataDirectory(harness.ShellTestCase):
    # (mode of the directory made before start-up, whether the shell reports tightening it)
    CASES = [(0o755, True), (0o700, False)]

    def test_is_made_owner_only_and_a_tightening_is_reported(self):
        directory = self.sandbox.data_dir
        for before, reported in self.CASES:
            with self.subTest(mode=oct(before)):
                shutil.rmtree(directory, ignore_errors=True)
                directory.mkdir()
                directory.chmod(before)
                shell = self.start_shell("/cookie/set.html")
                window = shell.wait_window()
                self.site.expect_report(page="cookie-set")
                window.request_close()
                self.assertEqual(shell.wait_exit(), 0, shell.diagnostics())
                mode = stat.S_IMODE(directory.stat().st_mode)
                self.assertEqual(mode, 0o700, oct(mode))
                notes = [line for line in shell.stderr.splitlines()
                         if "tighten" in line.lower() or str(directory) in line]
                if reported:
                    self.assertEqual(len(notes), 1, shell.stderr)
                    self.assertIn(str(directory), notes[0])
                    self.assertIn("tighten", notes[0].lower())
                else:
                    self.assertEqual(notes, [], shell.stderr)
                # The plain-text cookie file is out of other users' reach only because no one
                # else may enter the directory it lies in.
                cookies = directory / "cookies"
                self.assertTrue(cookies.is_file(), sorted(p.name for p in directory.iterdir()))


class DataDirectoryLocation(harness.ShellTestCase):
    def test_xdg_data_home_when_absolute_else_home(self):
        elsewhere = self.sandbox.root / "elsewhere"
        # (XDG_DATA_HOME, where the directory must appear)
        cases = [
            (str(elsewhere), elsewhere / harness.APP_IDENTIFIER),
            (None, self.sandbox.data_dir),
            ("relative/share", self.sandbox.data_dir),
        ]
        for value, expected in cases:
            with self.subTest(XDG_DATA_HOME=value):
                shell = self.start_shell("/window/title.html", env={"XDG_DATA_HOME": value})
                shell.wait_window()
                self.site.expect_report(page="window")
                self.assertTrue(expected.is_dir(), f"no data directory at {expected}")
                self.assertFalse((shell.log_dir / "relative").exists(),
                                 "a relative XDG_DATA_HOME was used")
                shell.stop()
                shutil.rmtree(expected)


class DataDirectoryCannotBeMade(harness.ShellTestCase):
    SETUP_FAILED = "Failed to setup app: error encountered during setup hook: "

    def cases(self):
        """(name, how the shell is started, the system error it must report)"""
        share = self.sandbox.data_home
        as_file = self.sandbox.root / "share-file"
        as_file.write_text("")
        yield ("XDG_DATA_HOME is a file", {"env": {"XDG_DATA_HOME": str(as_file)}},
               "Not a directory (os error 20)")
        yield ("a file where the directory goes",
               {"prepare": lambda: self.sandbox.data_dir.write_text("")},
               "File exists (os error 17)")
        if os.geteuid() != 0:
            # Root writes whatever the mode says, so only another user sees this one.
            def read_only():
                share.chmod(0o500)
                self.addCleanup(share.chmod, 0o755)
            yield ("XDG_DATA_HOME not writable", {"prepare": read_only},
                   "Permission denied (os error 13)")
        elif subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode == 0:
            script = f'mount -t tmpfs -o ro read-only "{share}" || exit 1\nexec "$@"'
            yield ("XDG_DATA_HOME on a read-only file system",
                   {"wrapper": ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                script, "sh"]},
                   "Read-only file system (os error 30)")

    def test_start_up_stops_with_the_system_error_and_no_window(self):
        for name, how, error in self.cases():
            with self.subTest(name):
                if self.sandbox.data_dir.is_dir():
                    shutil.rmtree(self.sandbox.data_dir)
                self.sandbox.data_dir.unlink(missing_ok=True)
                if "prepare" in how:
                    how["prepare"]()
                watcher = harness.MapWatcher()
                self.addCleanup(watcher.close)
                shell = self.start_shell("/window/title.html", env=how.get("env"),
                                         wrapper=how.get("wrapper"))
                self.assertEqual(shell.wait_exit(), 101, shell.diagnostics())
                self.assertIn(self.SETUP_FAILED + error + "\n", shell.stderr)
                self.assertEqual(watcher.poll(), [], "a window was shown")
                self.assertEqual(self.site.requests(), [])


if __name__ == "__main__":
    harness.main()
