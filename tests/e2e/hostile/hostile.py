"""Shared pieces of the hostile-page tests: the hand-made request page and its helpers."""

from __future__ import annotations

import json
import re
import sys
from pathlib import Path
from typing import Any

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import harness  # noqa: E402

VERSION_PATH = "plugin%3Aapp%7Cversion"
BASENAME_PATH = "plugin%3Apath%7Cbasename"
MiB = 1024 * 1024

GOOD_HEADERS = [["Content-Type", "application/json"], ["Shell-Invoke-Key", "$key"],
                ["Shell-Callback", "$callback"], ["Shell-Error", "$error"]]


def granted_commands() -> list[str]:
    """The identifiers the access table grants, as its committed dump lists them."""
    text = (harness.SOURCE_DIR / "docs" / "access-table.txt").read_text()
    return sorted(re.findall(r"^  (plugin:\S+)$", text, re.M))


def headers(drop: tuple[str, ...] = (), twice: tuple[str, ...] = (),
            **replace: Any) -> list[list[Any]]:
    """The bridge's own headers, with some left out, sent twice or given another value
    (keyword names use _ for -)."""
    replaced = {name.replace("_", "-"): value for name, value in replace.items()}
    out = []
    for name, value in GOOD_HEADERS:
        if name in drop:
            continue
        value = replaced.pop(name, value)
        out.append([name, value])
        if name in twice:
            out.append([name, value])
    out.extend([name, value] for name, value in replaced.items())
    return out


def scheme(path: str = VERSION_PATH, hdrs: list | None = None, body: Any = "{}",
           **extra: Any) -> dict[str, Any]:
    return {"kind": "scheme", "path": path, "headers": GOOD_HEADERS if hdrs is None else hdrs,
            "body": body, **extra}


def message(cmd: Any = "plugin:app|version", body: Any = None, drop: tuple[str, ...] = (),
            raw: Any = None, **fields: Any) -> dict[str, Any]:
    """A message for the engine's handler: the bridge's own fields with `fields` replacing
    some (a value that is a text piece is spliced in as it is), or `raw` as the whole text."""
    if raw is not None:
        return {"kind": "message", "text": raw, **fields.pop("case", {})}
    case = fields.pop("case", {})
    parts: list[Any] = ["{"]
    values = {"cmd": json.dumps(cmd, ensure_ascii=False), "callback": "$callback", "error": "$error",
              "payload": json.dumps({} if body is None else body, ensure_ascii=False),
              "options": "{}", "__SHELL_INVOKE_KEY__": '"$key"'}
    values.update(fields)
    for number, (name, value) in enumerate((k, v) for k, v in values.items() if k not in drop):
        parts.append(("," if number else "") + json.dumps(name) + ":")
        parts.append(value)
    parts.append("}")
    return {"kind": "message", "text": parts, **case}


def invoke(cmd: str, payload: Any = None, first: bool = False) -> dict[str, Any]:
    call: dict[str, Any] = {"kind": "invoke", "cmd": cmd, "first": first}
    if payload is not None:
        call["payload"] = payload
    return call


def text_error(text: str) -> dict[str, Any]:
    """A scheme request refused while it was parsed."""
    return {"status": 500, "type": "text/plain", "response": None, "body": text}


def reply_ok(json_text: str) -> dict[str, Any]:
    return {"status": 200, "type": "application/json", "response": "ok", "body": json_text}


def reply_error(text: str) -> dict[str, Any]:
    return {"status": 200, "type": "application/json", "response": "error",
            "body": json.dumps(text, ensure_ascii=False)}


def dropped(result: dict[str, Any]) -> bool:
    """A request the shell let go of without a response: the page's fetch fails."""
    return "failed" in result


def console(pattern: str):
    """A message the shell only logged to the page's console, matching `pattern` in full."""
    def check(result: dict[str, Any]) -> bool:
        texts = result.get("console")
        return bool(texts) and len(texts) == 1 and re.fullmatch(pattern, texts[0], re.S) is not None
    check.__name__ = f"console({pattern!r})"
    return check


class HostileCase(harness.ShellTestCase):
    """A ShellTestCase that serves the hostile pages of this folder."""

    def setUp(self) -> None:
        super().setUp()
        for page in HERE.glob("*.html"):
            self.site.add_page(f"/hostile/{page.name}", page.read_text())

    def run_raw(self, cases: list[dict[str, Any]], origin: str = harness.SITE_ORIGIN
                ) -> dict[str, Any]:
        """Runs `cases` on the hand-made request page in one shell and returns its report."""
        name = f"/hostile/plan-{len(self.shells)}.json"
        self.site.add_page(name, json.dumps(cases), "application/json")
        shell = self.start_shell(url=f"{origin}/hostile/raw.html?plan={name}")
        shell.wait_window()
        self.site.add_page(name + ".key", json.dumps(shell.invoke_key()), "application/json")
        waited = sum(case.get("timeout", 3000) for case in cases) / 1000
        report = self.site.expect_report(harness.TIMEOUT + waited, page="raw", plan=name)
        self.assertTrue(report["keyLearnt"], report)
        self.assertEqual(report["first"], {"ok": "0.1.2"})
        return report

    def assert_table(self, table: list[tuple[str, dict[str, Any], Any]],
                     origin: str = harness.SITE_ORIGIN) -> dict[str, Any]:
        """Runs a table of (name, case, expected) and checks every result; the shell must
        answer a normal call afterwards and nothing may have run a smuggled script."""
        report = self.run_raw([case for _, case, _ in table], origin)
        for (name, case, expected), result in zip(table, report["results"]):
            with self.subTest(name):
                if callable(expected):
                    self.assertTrue(expected(result), result)
                else:
                    self.assertEqual(result, expected)
        self.assertEqual(report["after"], {"ok": "0.1.2"}, "the shell stopped answering")
        self.assertEqual(report["injected"], [])
        self.assertTrue(self.shells[-1].running(), self.shells[-1].diagnostics())
        return report
