"""The desktop's real theme settings for a test (a harness.ShellTestCase), both stopped when
the test ends:

    portal = desktop_settings.start_portal(self)       # before the shell starts
    portal.set_color_scheme("prefer-dark")             # "default", "prefer-dark", "prefer-light"

runs the desktop's settings portal on the test's private bus: xdg-desktop-portal with its GTK
backend, which reads the colour scheme from GSettings through dconf-service, all started on
demand by the bus as on a desktop. `gsettings set` changes it as a user's settings panel would.

    toolkit = desktop_settings.start_toolkit_settings(self, "Adwaita-dark")
    toolkit.set_theme("Adwaita")

is the toolkit's theme on the test's display, served by an XSETTINGS manager (xsettingsd) as a
desktop without a portal serves it.
"""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import harness

_PORTAL_SERVICES = {
    "org.freedesktop.portal.Desktop": "/usr/libexec/xdg-desktop-portal",
    "org.freedesktop.impl.portal.desktop.gtk": "/usr/libexec/xdg-desktop-portal-gtk",
    "org.freedesktop.impl.portal.PermissionStore": "/usr/libexec/xdg-permission-store",
    "ca.desrt.dconf": "/usr/libexec/dconf-service",
}


class Portal:
    def __init__(self, test: harness.ShellTestCase):
        for name, program in _PORTAL_SERVICES.items():
            (test.bus.service_dir / f"{name}.service").write_text(
                f"[D-BUS Service]\nName={name}\nExec={program}\n")
        sandbox = test.sandbox
        self.env = {
            **test.display.env(),
            "DBUS_SESSION_BUS_ADDRESS": test.bus.address,
            "HOME": str(sandbox.home),
            "XDG_CONFIG_HOME": str(sandbox.config_home),
            "XDG_DATA_HOME": str(sandbox.data_home),
            "XDG_CACHE_HOME": str(sandbox.cache_home),
            "XDG_RUNTIME_DIR": str(sandbox.runtime_dir),
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            # The portal picks the backends meant for this desktop: the GTK one is for GNOME.
            "XDG_CURRENT_DESKTOP": "GNOME",
            "GSETTINGS_BACKEND": "dconf",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        }
        # What the bus gives the services it starts.
        names = [n for n in self.env if n != "DBUS_SESSION_BUS_ADDRESS"]
        subprocess.run(["dbus-update-activation-environment", *names], env=self.env, check=True,
                       capture_output=True)

    def set_color_scheme(self, value: str) -> None:
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme", value],
                       env=self.env, check=True, capture_output=True)


def start_portal(test: harness.ShellTestCase) -> Portal:
    return Portal(test)


class ToolkitSettings:
    def __init__(self, test: harness.ShellTestCase, theme: str):
        self._config = Path(test._tmp) / "xsettingsd.conf"
        self._log = Path(test._tmp) / "xsettingsd.log"
        self._write(theme)
        with open(self._log, "wb") as log:
            self._proc = subprocess.Popen(["xsettingsd", "-c", str(self._config)],
                                          env={**os.environ, **test.display.env()},
                                          stdout=log, stderr=subprocess.STDOUT)
        test.addCleanup(self.stop)
        harness.wait_for(lambda: "Took ownership" in self._log.read_text(),
                         what="xsettingsd owning the display's settings",
                         diagnostics=self._log.read_text)

    def _write(self, theme: str) -> None:
        self._config.write_text(f'Net/ThemeName "{theme}"\n')

    def _loads(self) -> int:
        return self._log.read_text().count("Loaded")

    def set_theme(self, theme: str) -> None:
        loads = self._loads()
        self._write(theme)
        self._proc.send_signal(1)  # SIGHUP: read the file again and tell the clients
        harness.wait_for(lambda: self._loads() > loads, what="xsettingsd reloading",
                         diagnostics=self._log.read_text)

    def stop(self) -> None:
        if self._proc.poll() is None:
            self._proc.terminate()
            self._proc.wait(10)


def start_toolkit_settings(test: harness.ShellTestCase, theme: str) -> ToolkitSettings:
    return ToolkitSettings(test, theme)
