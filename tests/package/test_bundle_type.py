"""The packaged programs under X: each says how it was packaged (`bundle_type`), finds its
resource directory where its package put it, and shows a window whose class is the one the
desktop entry names, so docks group the window under the entry's icon.

The Debian package is unpacked with dpkg -x into a scratch root; the application image runs
through its AppRun; the build tree's binary is the unpatched one.
"""

from __future__ import annotations

import configparser
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness  # noqa: E402

PACKAGE_DIR = Path(os.environ.get("LUMORA_PACKAGE_DIR", "build/package"))
ID = "com.zoduviredez.desktop"
RESOURCE_DIRECTORY = 11


class PackagedPrograms(harness.ShellTestCase):
    def start_program(self, program: Path, calls: list[dict]) -> tuple[list[dict], str]:
        """Starts `program` on the call page making `calls`; their results and the window's
        WM_CLASS class."""
        page = self.site.call_page(calls)
        saved = os.environ.get("LUMORA_DESKTOP_BIN")
        os.environ["LUMORA_DESKTOP_BIN"] = str(program)
        try:
            shell = self.start_shell(page)
        finally:
            if saved is None:
                os.environ.pop("LUMORA_DESKTOP_BIN")
            else:
                os.environ["LUMORA_DESKTOP_BIN"] = saved
        window = shell.wait_window()
        results = self.site.expect_calls(page)
        classes = re.findall(r'"([^"]*)"', window.property_text("WM_CLASS"))
        self.assertEqual(len(classes), 2, classes)
        return results, classes[1]

    def check(self, program: Path, kind: str | None, resources: Path | None,
              startup_wm_class: str) -> None:
        calls = [{"cmd": "plugin:app|bundle_type"},
                 {"cmd": "plugin:path|resolve_directory",
                  "payload": {"directory": RESOURCE_DIRECTORY}}]
        (bundle_type, resource_dir), wm_class = self.start_program(program, calls)
        for result in (bundle_type, resource_dir):
            result.pop("transport")
        self.assertEqual(bundle_type, harness.ok(kind))
        if resources is not None:
            self.assertEqual(resource_dir, harness.ok(str(resources.resolve())))
            self.assertTrue(resources.is_dir())
        self.assertEqual(wm_class, startup_wm_class)

    @staticmethod
    def startup_wm_class(desktop_entry: Path) -> str:
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop_entry)
        return entry["Desktop Entry"]["StartupWMClass"]

    def test_debian_package(self) -> None:
        debs = sorted(PACKAGE_DIR.glob("lumora-desktop_*.deb"))
        self.assertEqual(len(debs), 1, debs)
        root = Path(tempfile.mkdtemp(prefix="lumora-deb-root-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        subprocess.run(["dpkg", "-x", str(debs[0]), str(root)], check=True)
        self.check(root / "usr/bin/lumora-desktop", "deb", root / "usr/lib/Lumora",
                   self.startup_wm_class(root / f"usr/share/applications/{ID}.desktop"))

    def test_application_image(self) -> None:
        appdir = PACKAGE_DIR / "lumora-desktop.AppDir"
        self.check(appdir / "AppRun", "appimage", appdir / "usr/lib/Lumora",
                   self.startup_wm_class(appdir / f"{ID}.desktop"))

    def test_build_tree(self) -> None:
        source = Path(os.environ.get("LUMORA_SOURCE_DIR", harness.SOURCE_DIR))
        self.check(harness.binary_path(), None, None,
                   self.startup_wm_class(source / f"packaging/{ID}.desktop"))


if __name__ == "__main__":
    harness.main()
