"""tools/patch-bundle-type: overwrites the unpatched package-kind marker in place, and refuses
(leaving the file as it was) unless that marker occurs exactly once."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

TOOL = os.environ.get("LUMORA_PATCH_BUNDLE_TYPE", "build/tools/patch-bundle-type")
BINARY = os.environ.get("LUMORA_DESKTOP_BIN", "build/lumora-desktop")

PREFIX = b"__SHELL_BUNDLE_TYPE_VAR_"
UNPATCHED = PREFIX + b"UNK"
# The program also holds the five known forms, to compare the marker with; they must not count.
KNOWN_FORMS = b"\0".join(PREFIX + kind for kind in (b"DEB", b"RPM", b"APP", b"MSI", b"NSS"))


class PatchBundleType(unittest.TestCase):
    def setUp(self) -> None:
        self.tmp = Path(tempfile.mkdtemp(prefix="lumora-patch-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def file_with(self, content: bytes) -> Path:
        path = self.tmp / f"file{len(list(self.tmp.iterdir()))}"
        path.write_bytes(content)
        path.chmod(0o755)
        return path

    def patch(self, path: Path, kind: str) -> subprocess.CompletedProcess:
        return subprocess.run([TOOL, str(path), kind], capture_output=True, text=True, timeout=60)

    def test_patches_the_three_letters_in_place(self) -> None:
        before = b"\x7fELF" + bytes(range(256)) + KNOWN_FORMS + b"\0\0" + UNPATCHED + b"\0tail"
        for kind in ("DEB", "RPM", "APP", "MSI", "NSS"):
            with self.subTest(kind=kind):
                path = self.file_with(before)
                inode = path.stat().st_ino
                done = self.patch(path, kind)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(path.read_bytes(),
                                 before.replace(UNPATCHED, PREFIX + kind.encode()))
                self.assertEqual(path.stat().st_ino, inode)
                self.assertEqual(path.stat().st_mode & 0o777, 0o755)

    def test_refuses_unless_the_marker_occurs_exactly_once(self) -> None:
        cases = [
            ("no marker", b"just some bytes" + KNOWN_FORMS, "0 times"),
            ("already patched", b"x" + PREFIX + b"DEB\0", "0 times"),
            ("twice", UNPATCHED + b"\0" + UNPATCHED, "2 times"),
            ("overlapping prefix only", PREFIX + b"UN", "0 times"),
            ("empty file", b"", "0 times"),
        ]
        for name, content, reason in cases:
            with self.subTest(name):
                path = self.file_with(content)
                done = self.patch(path, "APP")
                self.assertEqual(done.returncode, 1)
                self.assertIn(reason, done.stderr)
                self.assertEqual(path.read_bytes(), content)

    def test_refuses_an_unknown_kind(self) -> None:
        for kind in ("XYZ", "deb", "DEBX", "DE", "UNK", ""):
            with self.subTest(kind=kind):
                path = self.file_with(UNPATCHED)
                done = self.patch(path, kind)
                self.assertEqual(done.returncode, 1)
                self.assertIn("unknown kind", done.stderr)
                self.assertEqual(path.read_bytes(), UNPATCHED)

    def test_refuses_a_missing_file_and_bad_usage(self) -> None:
        done = self.patch(self.tmp / "absent", "APP")
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot read", done.stderr)
        done = subprocess.run([TOOL, str(self.tmp / "absent")], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn("usage:", done.stderr)

    def test_the_built_program_carries_the_marker_once(self) -> None:
        path = self.tmp / "lumora-desktop"
        shutil.copy(BINARY, path)
        self.assertEqual(self.patch(path, "APP").returncode, 0)
        self.assertEqual(path.read_bytes().count(PREFIX + b"APP"), 2)  # the marker and its form
        self.assertEqual(self.patch(path, "DEB").returncode, 1)


if __name__ == "__main__":
    unittest.main()
