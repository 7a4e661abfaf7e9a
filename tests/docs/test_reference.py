"""The site developer's reference, the TypeScript declarations, the module and the playground
name exactly the commands the access table grants, as the built shell's acl-dump prints it."""

import os
import re
import subprocess
import unittest
from pathlib import Path

SOURCE = Path(os.environ["LUMORA_SOURCE_DIR"])
IDENTIFIER = r"plugin:[A-Za-z_]+\\?\|[A-Za-z_]+"
# Named in the reference as examples of what is refused or used by the bridge itself.
NOT_GRANTED_BUT_NAMED = {
    "plugin:window|start_dragging",
    "plugin:opener|open_path",
    "plugin:__SHELL_CHANNEL__|fetch",
}


def granted_commands():
    dump = subprocess.run([os.environ["LUMORA_ACL_DUMP"]], check=True, capture_output=True,
                          text=True).stdout
    return set(re.findall(r"^  (plugin:\S+)$", dump, re.MULTILINE))


def identifiers(text):
    return {found.replace("\\|", "|") for found in re.findall(IDENTIFIER, text)}


class ReferenceInStep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.granted = granted_commands()

    def test_the_table_is_the_committed_one(self):
        committed = (SOURCE / "docs/access-table.txt").read_text()
        self.assertEqual(self.granted, set(re.findall(r"^  (plugin:\S+)$", committed, re.M)))
        self.assertEqual(len(self.granted), 94)

    def test_declarations_type_every_granted_command_and_no_other(self):
        text = (SOURCE / "docs/lumora.d.ts").read_text()
        body = re.search(r"interface Commands \{(.*?)\n  \}", text, re.S)
        self.assertIsNotNone(body, "no Commands interface in lumora.d.ts")
        keys = re.findall(r'^\s*"(plugin:[^"]+)":', body.group(1), re.M)
        self.assertEqual(len(keys), len(set(keys)), "a command is declared twice")
        self.assertEqual(set(keys), self.granted)

    def test_reference_describes_every_granted_command_and_no_other(self):
        text = (SOURCE / "docs/site-api.md").read_text()
        commands = text[text.index("\n## Commands"):]
        # A command is described by a table row that starts with it, or by the tray list.
        rows = set(re.findall(r"^\| `(" + IDENTIFIER + r")`", commands, re.M))
        tray = commands[commands.index("\n### tray"):]
        tray = tray[:tray.index("\n### ", 1)]
        described = {r.replace("\\|", "|") for r in rows} | identifiers(tray)
        self.assertEqual(described - self.granted, set())
        self.assertEqual(self.granted - described, set())
        self.assertEqual(identifiers(text) - self.granted - NOT_GRANTED_BUT_NAMED, set())

    def test_module_reaches_every_granted_command_it_can_and_no_other(self):
        # The module's functions name their commands literally (its type check holds each
        # call against the declarations' command map); these it leaves to `invoke`: they fail
        # in this build or do nothing on this platform.
        left_to_invoke = {c for c in self.granted if c.startswith("plugin:tray|")} | {
            "plugin:app|register_listener", "plugin:app|remove_listener",
            "plugin:window|activity_name", "plugin:window|scene_identifier",
            "plugin:webview|internal_toggle_devtools",
            "plugin:image|from_bytes", "plugin:image|from_path",
            "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp",
        }
        module = identifiers((SOURCE / "js/lumora.js").read_text())
        self.assertEqual(module - self.granted, set())
        self.assertEqual(self.granted - module, left_to_invoke)
        types = (SOURCE / "js/lumora.d.ts").read_text()
        self.assertEqual(identifiers(types) - self.granted, set())
        self.assertIn('/// <reference path="../docs/lumora.d.ts" />', types)

    def test_playground_has_a_button_for_every_granted_command(self):
        text = (SOURCE / "examples/demo-site/playground.js").read_text()
        self.assertEqual(self.granted - identifiers(text), set())
        self.assertEqual(identifiers(text) - self.granted, set())


if __name__ == "__main__":
    unittest.main()
