"""The module's npm package as the build makes it: the layout npm gives a tarball, a
package.json naming the module and its types, the same bytes on every run (with npm and with
the tar fallback), npm install accepting it offline, and its declarations type-checking a site
script as installed."""

import json
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(os.environ["LUMORA_SOURCE_DIR"])
PACKAGE = Path(os.environ["LUMORA_JS_PACKAGE"])
VERSION = os.environ.get("LUMORA_VERSION", "0.1.2")
MAKE = SOURCE / "packaging/make-js-package"
FILES = {"package/package.json", "package/lumora.js", "package/lumora.d.ts", "package/bridge.d.ts"}


def make(out, **env):
    subprocess.run([str(MAKE), str(out), VERSION], check=True, capture_output=True,
                   env={**os.environ, **env}, timeout=300)
    return out / f"lumora-desktop-js-{VERSION}.tgz"


class Package(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="lumora-js-package-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_layout_and_package_json(self):
        self.assertEqual(PACKAGE.name, f"lumora-desktop-js-{VERSION}.tgz")
        with tarfile.open(PACKAGE) as tar:
            members = {m.name: m for m in tar.getmembers()}
            manifest = json.load(tar.extractfile("package/package.json"))
            types = tar.extractfile("package/lumora.d.ts").read().decode()
            module = tar.extractfile("package/lumora.js").read()
        self.assertEqual(set(members), FILES)
        self.assertTrue(all(m.isfile() and m.mode == 0o644 for m in members.values()))
        self.assertEqual(manifest["name"], "lumora-desktop-js")
        self.assertEqual(manifest["version"], VERSION)
        self.assertEqual(manifest["type"], "module")
        self.assertIs(manifest["sideEffects"], False)
        self.assertEqual((manifest["main"], manifest["types"]), ("./lumora.js", "./lumora.d.ts"))
        self.assertEqual(manifest["exports"]["."], {"types": "./lumora.d.ts", "default": "./lumora.js"})
        self.assertNotIn("dependencies", manifest)
        self.assertIn('/// <reference path="./bridge.d.ts" />', types)
        self.assertEqual(module, (SOURCE / "js/lumora.js").read_bytes())

    def test_the_same_bytes_on_every_run_either_way(self):
        ways = {"tar": {"LUMORA_PACK_WITH_TAR": "1"}}
        if shutil.which("npm"):
            ways["npm"] = {}
        for way, env in ways.items():
            with self.subTest(way=way):
                first = make(self.tmp / f"{way}-1", **env).read_bytes()
                second = make(self.tmp / f"{way}-2", **env).read_bytes()
                self.assertEqual(first, second)
                with tarfile.open(self.tmp / f"{way}-1" / PACKAGE.name) as tar:
                    self.assertEqual(set(tar.getnames()), FILES)
                    self.assertEqual({(m.uid, m.gid) for m in tar.getmembers()}, {(0, 0)})

    @unittest.skipUnless(shutil.which("npm"), "npm is not installed")
    def test_npm_installs_it_offline_and_its_types_check_a_site_script(self):
        site = self.tmp / "site"
        site.mkdir()
        (site / "package.json").write_text('{"name": "site", "version": "1.0.0", "private": true}')
        for way, env in (("built", None), ("tar", {"LUMORA_PACK_WITH_TAR": "1"})):
            with self.subTest(way=way):
                tgz = PACKAGE if env is None else make(self.tmp / "tar", **env)
                done = subprocess.run(
                    ["npm", "install", "--offline", "--no-audit", "--no-fund", "--ignore-scripts",
                     str(tgz)], cwd=site, capture_output=True, text=True, timeout=300,
                    env={**os.environ, "npm_config_cache": str(self.tmp / "cache"),
                         "npm_config_update_notifier": "false"})
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                installed = site / "node_modules/lumora-desktop-js"
                self.assertTrue((installed / "lumora.js").is_file())
                # The example site script, importing the package by its name.
                script = (SOURCE / "js/example.ts").read_text().replace('"./lumora.js"', '"lumora-desktop-js"')
                self.assertIn('"lumora-desktop-js"', script)
                (site / "main.ts").write_text(script)
                done = subprocess.run(
                    [os.environ.get("LUMORA_TSC", "tsc"), "--noEmit", "--strict", "--target", "es2020",
                     "--lib", "es2020,dom", "--module", "es2020", "--moduleResolution", "node", "main.ts"],
                    cwd=site, capture_output=True, text=True, timeout=300)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                shutil.rmtree(site / "node_modules")


if __name__ == "__main__":
    unittest.main()
