"""What `make package` makes: the Debian package, unpacked with dpkg -x into a scratch root,
and the application-image directory with its tarball."""

from __future__ import annotations

import configparser
import os
import shutil
import struct
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

PACKAGE_DIR = Path(os.environ.get("LUMORA_PACKAGE_DIR", "build/package"))
VERSION = os.environ.get("LUMORA_VERSION", "0.1.2")
ID = "com.zoduviredez.desktop"
DESKTOP_ENTRY = f"usr/share/applications/{ID}.desktop"
METAINFO = f"usr/share/metainfo/{ID}.metainfo.xml"
ICONS = {f"usr/share/icons/hicolor/{size}x{size}/apps/{ID}.png": size for size in (32, 128, 256)}

# Everything installed under /usr; the Debian package adds its documentation files.
INSTALLED = {"usr/bin/lumora-desktop", DESKTOP_ENTRY, METAINFO, *ICONS,
             "usr/share/man/man1/lumora-desktop.1.gz"}
DEB_FILES = INSTALLED | {"usr/share/doc/lumora-desktop/copyright",
                         "usr/share/doc/lumora-desktop/changelog.gz"}
APPDIR_TOP = {"AppRun", f"{ID}.desktop", f"{ID}.png", ".DirIcon"}


def run(*argv: str) -> subprocess.CompletedProcess:
    return subprocess.run(argv, capture_output=True, text=True, timeout=300)


def files_under(root: Path) -> set[str]:
    return {str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir() or p.is_symlink()}


def png_size(path: Path) -> tuple[int, int]:
    data = path.read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", path
    return struct.unpack(">II", data[16:24])


def deb_path() -> Path:
    debs = sorted(PACKAGE_DIR.glob(f"lumora-desktop_{VERSION}_*.deb"))
    assert len(debs) == 1, f"expected one package in {PACKAGE_DIR}: {debs}"
    return debs[0]


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.deb = deb_path()
        cls.tmp = Path(tempfile.mkdtemp(prefix="lumora-deb-"))
        cls.root = cls.tmp / "root"
        done = run("dpkg", "-x", str(cls.deb), str(cls.root))
        assert done.returncode == 0, done.stderr

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name: str) -> str:
        done = run("dpkg-deb", "-f", str(self.deb), name)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def test_file_list(self) -> None:
        self.assertEqual(files_under(self.root), DEB_FILES)
        self.assertTrue((self.root / "usr/lib/Lumora").is_dir(), "the resource directory")
        self.assertTrue(os.access(self.root / "usr/bin/lumora-desktop", os.X_OK))

    def test_icons_at_their_sizes(self) -> None:
        for path, size in ICONS.items():
            with self.subTest(path):
                self.assertEqual(png_size(self.root / path), (size, size))

    def test_lintian_finds_no_errors(self) -> None:
        done = run("lintian", "--fail-on", "error", "--tag-display-limit", "0", str(self.deb))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotIn("\nE: ", "\n" + done.stdout)

    def test_control_fields(self) -> None:
        self.assertEqual(self.field("Package"), "lumora-desktop")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), run("dpkg", "--print-architecture").stdout.strip())
        # Computed from the libraries the binary links.
        depends = [entry.split()[0] for entry in self.field("Depends").split(", ")]
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0"):
            self.assertIn(library, depends)

    def test_desktop_entry_and_metainfo_validate(self) -> None:
        done = run("desktop-file-validate", str(self.root / DESKTOP_ENTRY))
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        done = run("appstreamcli", "validate", "--no-net", "--strict", str(self.root / METAINFO))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_desktop_entry_names_what_is_installed(self) -> None:
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.root / DESKTOP_ENTRY)
        desktop = entry["Desktop Entry"]
        self.assertEqual(desktop["Exec"], "lumora-desktop")
        self.assertEqual(desktop["Icon"], ID)
        metainfo = (self.root / METAINFO).read_text()
        self.assertIn(f"<id>{ID}</id>", metainfo)
        self.assertIn(f'<launchable type="desktop-id">{ID}.desktop</launchable>', metainfo)


class ApplicationImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.appdir = PACKAGE_DIR / "lumora-desktop.AppDir"

    def test_layout(self) -> None:
        self.assertEqual(files_under(self.appdir), INSTALLED | APPDIR_TOP)
        self.assertTrue((self.appdir / "usr/lib/Lumora").is_dir(), "the resource directory")
        self.assertTrue(os.access(self.appdir / "AppRun", os.X_OK))
        self.assertEqual(os.readlink(self.appdir / ".DirIcon"), f"{ID}.png")
        self.assertEqual(png_size(self.appdir / f"{ID}.png"), (256, 256))
        self.assertEqual((self.appdir / f"{ID}.desktop").read_bytes(),
                         (self.appdir / DESKTOP_ENTRY).read_bytes())

    def test_tarball_holds_the_directory(self) -> None:
        tarballs = sorted(PACKAGE_DIR.glob(f"lumora-desktop-{VERSION}-*.AppDir.tar.gz"))
        self.assertEqual(len(tarballs), 1, tarballs)
        with tarfile.open(tarballs[0]) as tar:
            members = {m.name: m for m in tar.getmembers()}
        top = "lumora-desktop.AppDir"
        self.assertEqual({name[len(top) + 1:] for name, m in members.items()
                          if name.startswith(top + "/") and not m.isdir()},
                         INSTALLED | APPDIR_TOP)
        self.assertTrue(members[f"{top}/usr/lib/Lumora"].isdir())
        self.assertEqual(members[f"{top}/AppRun"].mode & 0o111, 0o111)
        self.assertEqual({(m.uid, m.gid) for m in members.values()}, {(0, 0)})


class ModulePackage(unittest.TestCase):
    def test_the_module_package_sits_beside_the_others(self) -> None:
        # Made by the build; its contents are tested in tests/docs/test_module_package.py.
        name = f"lumora-desktop-js-{VERSION}.tgz"
        made = PACKAGE_DIR.parent / "js-package" / name
        self.assertEqual((PACKAGE_DIR / name).read_bytes(), made.read_bytes())


if __name__ == "__main__":
    unittest.main()
