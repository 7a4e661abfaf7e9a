"""The engine's DMA-BUF renderer is switched off by the program itself while NVIDIA's
proprietary driver is loaded (a `module/nvidia` folder under LUMORA_SYSFS_ROOT stands in for
/sys/module/nvidia), unless WEBKIT_DISABLE_DMABUF_RENDERER is set already: what the web
process starts with says which."""

from pathlib import Path

import harness

VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER"


def environment(pid):
    raw = Path(f"/proc/{pid}/environ").read_bytes()
    return dict(entry.decode(errors="replace").partition("=")[::2]
                for entry in raw.split(b"\0") if entry)


class DmabufRenderer(harness.ShellTestCase):
    def test_the_web_process_gets_the_variable_with_the_driver_only(self):
        with_driver = self._tmp / "sys-nvidia"
        (with_driver / "module" / "nvidia").mkdir(parents=True)
        without = self._tmp / "sys-plain"
        (without / "module" / "i915").mkdir(parents=True)
        cases = [
            ("driver loaded", {"LUMORA_SYSFS_ROOT": str(with_driver)}, "1"),
            ("no driver", {"LUMORA_SYSFS_ROOT": str(without)}, None),
            ("a value set already is kept", {"LUMORA_SYSFS_ROOT": str(with_driver),
                                             VARIABLE: "0"}, "0"),
        ]
        for name, env, expected in cases:
            with self.subTest(name):
                shell = self.start_shell("/window/title.html", env={VARIABLE: None, **env})
                shell.wait_window()
                self.site.expect_report(page="window")
                web = harness.wait_for(shell.web_processes, what="the engine's web process",
                                       diagnostics=shell.diagnostics)
                for pid in web:
                    self.assertEqual(environment(pid).get(VARIABLE), expected)
                shell.stop()


if __name__ == "__main__":
    harness.main()
