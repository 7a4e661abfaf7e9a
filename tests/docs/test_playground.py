"""The playground of examples/demo-site in the real shell: every button is pressed once, in
page order, and each answers with a reply or an error the shell means for it (never the
access check's refusal: the playground names only granted commands)."""

import os
import sys
from pathlib import Path

SOURCE = Path(os.environ["LUMORA_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tests/e2e"))
import harness  # noqa: E402

DEMO = SOURCE / "examples/demo-site"

# Presses every button in turn, waiting for its answer, then reports them with the events.
DRIVER = """
(async () => {
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // The playground is a module script: it builds its rows after this one has started.
  for (let waited = 0; !document.querySelector(".command") && waited < 20000; waited += 20) await pause(20);
  const results = [];
  for (const row of document.querySelectorAll(".command")) {
    const button = row.querySelector("button");
    const output = row.querySelector("output");
    button.click();
    for (let waited = 0; output.textContent === "…" && waited < 8000; waited += 20) await pause(20);
    results.push({cmd: button.title, text: output.textContent, error: output.className === "error"});
  }
  await pause(300);
  const events = [...document.querySelectorAll("#events li")].map((li) => li.textContent);
  e2e.report({page: "playground", results, events});
})();
"""


class Playground(harness.ShellTestCase):
    def test_every_button_answers_without_a_refusal(self):
        index = (DEMO / "index.html").read_text().replace(
            "</body>", '<script src="/e2e.js"></script><script src="driver.js"></script></body>')
        self.site.add_page("/playground/index.html", index)
        self.site.add_page("/playground/playground.js", (DEMO / "playground.js").read_text(),
                           "text/javascript")
        self.site.add_page("/playground/lumora.js", (DEMO / "lumora.js").read_text(), "text/javascript")
        self.site.add_page("/playground/style.css", (DEMO / "style.css").read_text(), "text/css")
        self.site.add_page("/playground/driver.js", DRIVER, "text/javascript")
        shell = self.start_shell("/playground/index.html")
        shell.wait_window()
        report = self.site.expect_report(page="playground", timeout=120)
        # The popup button gives no position and carries no input event: the menu is still
        # placed on the window (the toolkit only warns that no event started it).
        self.assertNotIn("gtk_menu_popup_at_rect", shell.stderr)
        results = {r["cmd"]: r for r in report["results"]}
        self.assertEqual(len(results), 94)

        refused = [c for c, r in results.items() if "not allowed by ACL" in r["text"]]
        self.assertEqual(refused, [])
        unanswered = [c for c, r in results.items() if r["text"] == "…"]
        self.assertEqual(unanswered, [])

        replies = {
            "plugin:app|name": '→ "Lumora"',
            "plugin:app|version": '→ "0.1.2"',
            "plugin:path|join": '→ "a/b/c"',
            "plugin:path|normalize": '→ "/a/c/"',
            "plugin:window|get_all_windows": '→ ["main"]',
            "plugin:image|size": '→ {"height":2,"width":2}',
            # The module gives the bytes as a Uint8Array.
            "plugin:image|rgba": "→ Uint8Array(16) [255,80,0,255,255,80,0,255,0,120,255,255,0,120,255,255]",
            "plugin:resources|close": "→ null",
            "plugin:event|emit": "→ null",
            "plugin:menu|is_checked": "→ true",
            "plugin:menu|text": '→ "&Remember me"',
            "plugin:menu|set_icon": "→ null",
            "plugin:menu|remove": "→ null",
            "plugin:app|register_listener": "✗ Command register_listener not found",
            "plugin:window|scene_identifier": "✗ Command scene_identifier not found",
            "plugin:image|from_path": "✗ reading images from files is not supported by this program",
        }
        for cmd, text in replies.items():
            with self.subTest(cmd=cmd):
                self.assertEqual(results[cmd]["text"], text)
        for cmd, result in results.items():
            if cmd.startswith("plugin:tray|"):
                self.assertEqual(result["text"], "✗ plugin tray not found", cmd)

        # The listener made by the listen button heard both emits.
        heard = [e for e in report["events"] if "listener:" in e and '"event":"playground"' in e]
        self.assertEqual(len(heard), 2, report["events"])


if __name__ == "__main__":
    harness.main()
