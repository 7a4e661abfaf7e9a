"""The application image's launcher: the environment it prepares for the program.

Each case runs packaging/AppRun from a scratch AppDir whose usr/bin/lumora-desktop is a fake
that records its environment and arguments. The desktop's preference comes from a fake gdbus
(the portal's reply, in the form gdbus prints it), or from a fake portal on a private bus read
by the real gdbus, and from the real gsettings over a keyfile (GNOME's settings); a fake /sys
root says whether NVIDIA's driver is loaded.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import fake_dbus  # noqa: E402
import harness  # noqa: E402

SOURCE_DIR = Path(os.environ.get("LUMORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
APPRUN = SOURCE_DIR / "packaging" / "AppRun"

FAKE_PROGRAM = """#!/usr/bin/python3
import json, os, sys
with open(os.environ["APPRUN_TEST_RECORD"], "w") as out:
    json.dump({"env": dict(os.environ), "args": sys.argv[1:], "exe": sys.argv[0]}, out)
"""

PORTAL_ANSWERS = {"dark": "(<<uint32 1>>,)", "light": "(<<uint32 2>>,)",
                  "none": "(<<uint32 0>>,)"}

VARIABLES = ("GTK_THEME", "GDK_BACKEND", "WEBKIT_DISABLE_DMABUF_RENDERER")


class AppRunTest(unittest.TestCase):
    def setUp(self) -> None:
        self.tmp = Path(tempfile.mkdtemp(prefix="lumora-apprun-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.appdir = self.tmp / "Lumora.AppDir"
        (self.appdir / "usr" / "bin").mkdir(parents=True)
        shutil.copy(APPRUN, self.appdir / "AppRun")
        program = self.appdir / "usr" / "bin" / "lumora-desktop"
        program.write_text(FAKE_PROGRAM)
        program.chmod(0o755)

    def launch(self, portal: str | None = None, gnome: str | None = None,
               gnome_theme: str | None = None, gsettings: bool = True, nvidia: bool = False,
               env: dict[str, str] | None = None, args: tuple[str, ...] = (),
               only_dbus_send: bool = False, bus: str | None = None) -> dict:
        """Runs AppRun once. `portal`: the portal's answer ("dark", "light", "none"), or None
        when no portal is on the bus; `gnome`: GNOME's color-scheme value, None to leave it
        at its default; `gsettings`: False when gsettings is missing; `only_dbus_send`: a
        system with dbus-send but neither gdbus nor gsettings; `bus`: the address of a bus
        to read the portal from with the real gdbus (instead of `portal`)."""
        case = Path(tempfile.mkdtemp(dir=self.tmp))
        fakes = case / "bin"
        fakes.mkdir()
        path = f"{fakes}:/usr/bin:/bin"
        if only_dbus_send:
            system = case / "system-bin"
            system.mkdir()
            for tool in ("dirname", "readlink", "sed", "tr"):
                (system / tool).symlink_to(shutil.which(tool))
            path = f"{fakes}:{system}"
            answer = {"dark": 1, "light": 2, "none": 0}[portal]
            self._fake(fakes / "dbus-send",
                       f"echo '   variant       variant          uint32 {answer}'")
        elif bus is not None:
            pass
        elif portal is None:
            self._fake(fakes / "gdbus", 'echo "Error: no such name" >&2; exit 1')
        else:
            self._fake(fakes / "gdbus", f"echo '{PORTAL_ANSWERS[portal]}'")
        if not gsettings:
            self._fake(fakes / "gsettings", "exit 127")
        keyfile = case / "config" / "glib-2.0" / "settings" / "keyfile"
        keyfile.parent.mkdir(parents=True)
        lines = ["[org/gnome/desktop/interface]"]
        if gnome is not None:
            lines.append(f"color-scheme='{gnome}'")
        if gnome_theme is not None:
            lines.append(f"gtk-theme='{gnome_theme}'")
        keyfile.write_text("\n".join(lines) + "\n")
        sysfs = case / "sys"
        (sysfs / "module" / "snd").mkdir(parents=True)
        if nvidia:
            (sysfs / "module" / "nvidia").mkdir()
        record = case / "record.json"
        environment = {
            "PATH": path,
            "HOME": str(case),
            "XDG_CONFIG_HOME": str(case / "config"),
            "GSETTINGS_BACKEND": "keyfile",
            "DBUS_SESSION_BUS_ADDRESS": bus or f"unix:path={case}/no-bus",
            "LUMORA_SYSFS_ROOT": str(sysfs),
            "APPRUN_TEST_RECORD": str(record),
            **(env or {}),
        }
        # Started through a symbolic link, as a desktop menu entry might.
        link = case / "lumora"
        link.symlink_to(self.appdir / "AppRun")
        done = subprocess.run([str(link), *args], env=environment, capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(record.read_text())

    @staticmethod
    def _fake(path: Path, body: str) -> None:
        path.write_text(f"#!/bin/sh\n{body}\n")
        path.chmod(0o755)

    def prepared(self, record: dict) -> dict[str, str | None]:
        return {name: record["env"].get(name) for name in VARIABLES}

    def test_theme_follows_the_desktop_preference(self) -> None:
        cases = [
            # (portal, GNOME's color-scheme, expected GTK_THEME)
            ("dark", None, "Adwaita:dark"),
            ("light", "prefer-dark", "Adwaita"),      # the portal's answer wins
            ("dark", "prefer-light", "Adwaita:dark"),
            ("none", "prefer-dark", "Adwaita:dark"),  # no preference there: GNOME's setting
            (None, "prefer-dark", "Adwaita:dark"),    # no portal at all
            (None, "prefer-light", "Adwaita"),
            (None, "default", "Adwaita"),
            (None, None, "Adwaita"),                  # GNOME's default, which is light
        ]
        for portal, gnome, theme in cases:
            with self.subTest(portal=portal, gnome=gnome):
                self.assertEqual(self.prepared(self.launch(portal=portal, gnome=gnome)),
                                 {"GTK_THEME": theme, "GDK_BACKEND": "x11",
                                  "WEBKIT_DISABLE_DMABUF_RENDERER": None})

    def test_dark_variant_of_the_users_theme(self) -> None:
        record = self.launch(portal="dark", gnome_theme="Materia")
        self.assertEqual(record["env"]["GTK_THEME"], "Materia:dark")
        record = self.launch(gnome="prefer-light", gnome_theme="Materia")
        self.assertEqual(record["env"]["GTK_THEME"], "Materia")

    def test_portal_on_a_bus(self) -> None:
        bus = harness.SessionBus(self.tmp)
        self.addCleanup(bus.stop)
        answer: list = []

        def read(call: fake_dbus.Call):
            if not answer:
                raise fake_dbus.DBusError("org.freedesktop.portal.Error.NotFound",
                                          "Requested setting not found")
            return ("v", [("v", ("u", answer[0]))])

        portal = fake_dbus.FakeService(bus.address, "org.freedesktop.portal.Desktop",
                                       {("org.freedesktop.portal.Settings", "Read"): read})
        self.addCleanup(portal.stop)
        cases = [
            # (the portal's answer or None for an error, GNOME's color-scheme, GTK_THEME)
            (1, "prefer-light", "Adwaita:dark"),
            (2, "prefer-dark", "Adwaita"),
            (None, "prefer-dark", "Adwaita:dark"),
            (None, "prefer-light", "Adwaita"),
        ]
        for value, gnome, theme in cases:
            with self.subTest(portal=value, gnome=gnome):
                answer[:] = [] if value is None else [value]
                record = self.launch(bus=bus.address, gnome=gnome)
                self.assertEqual(record["env"].get("GTK_THEME"), theme)
        # gdbus asks for the interface's description first; the reads are what matter.
        reads = [(call.path, call.args) for call in portal.calls if call.member == "Read"]
        self.assertEqual(reads, [("/org/freedesktop/portal/desktop",
                                  ["org.freedesktop.appearance", "color-scheme"])] * len(cases))

    def test_portal_through_dbus_send_without_gdbus(self) -> None:
        for portal, theme in (("dark", "Adwaita:dark"), ("light", "Adwaita"), ("none", None)):
            with self.subTest(portal=portal):
                record = self.launch(portal=portal, only_dbus_send=True)
                self.assertEqual(record["env"].get("GTK_THEME"), theme)

    def test_no_preference_to_be_found_leaves_the_theme_to_gtk(self) -> None:
        for portal in (None, "none"):
            with self.subTest(portal=portal):
                record = self.launch(portal=portal, gsettings=False)
                self.assertNotIn("GTK_THEME", record["env"])
                self.assertEqual(record["env"]["GDK_BACKEND"], "x11")

    def test_the_users_own_theme_is_kept(self) -> None:
        record = self.launch(portal="dark", env={"GTK_THEME": "HighContrast"})
        self.assertEqual(record["env"]["GTK_THEME"], "HighContrast")

    def test_x11_back_end_even_when_another_is_asked_for(self) -> None:
        record = self.launch(env={"GDK_BACKEND": "wayland"})
        self.assertEqual(record["env"]["GDK_BACKEND"], "x11")

    def test_dmabuf_renderer_off_with_nvidia_driver(self) -> None:
        cases = [
            # (driver loaded, the user's value, expected)
            (True, None, "1"),
            (False, None, None),
            (True, "0", "0"),
        ]
        for nvidia, given, expected in cases:
            with self.subTest(nvidia=nvidia, given=given):
                env = {} if given is None else {"WEBKIT_DISABLE_DMABUF_RENDERER": given}
                record = self.launch(portal="dark", nvidia=nvidia, env=env)
                self.assertEqual(record["env"].get("WEBKIT_DISABLE_DMABUF_RENDERER"), expected)
                self.assertEqual(record["env"]["GTK_THEME"], "Adwaita:dark")

    def test_runs_the_images_program_with_the_arguments(self) -> None:
        record = self.launch(args=("--first", "two words"))
        self.assertEqual(record["args"], ["--first", "two words"])
        self.assertEqual(Path(record["exe"]), self.appdir / "usr" / "bin" / "lumora-desktop")
        self.assertEqual(Path(record["env"]["APPDIR"]), self.appdir)
        # The image's runtime sets APPDIR to where it mounted the image; that one stays.
        record = self.launch(env={"APPDIR": "/tmp/.mount_Lumora"})
        self.assertEqual(record["env"]["APPDIR"], "/tmp/.mount_Lumora")


if __name__ == "__main__":
    unittest.main()
