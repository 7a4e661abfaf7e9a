"""The program's start-up and common-call functions, as cmake/text-order.txt lists them: still
functions of the program (the list goes stale as the code changes), and, where the build
placed them, placed together, where a few 64 KiB spans of the file hold them all."""

from __future__ import annotations

import os
import subprocess
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("LUMORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BINARY = os.environ.get("LUMORA_DESKTOP_BIN", "build/lumora-desktop")
PLACED = os.environ.get("LUMORA_TEXT_ORDER_PLACED", "") == "ON"
STALE = "cmake/text-order.txt has gone stale: run scripts/profile-text-order"


def listed() -> list[str]:
    lines = (SOURCE / "cmake" / "text-order.txt").read_text().splitlines()
    return [line for line in lines if line and not line.startswith("#")]


def program_functions() -> dict[str, tuple[int, int]]:
    """Name -> (address, size) of every function the program defines."""
    out = subprocess.run(["nm", "-S", "--defined-only", BINARY], check=True,
                         capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            found[parts[3]] = (int(parts[0], 16), int(parts[1], 16))
    return found


class TextOrder(unittest.TestCase):
    def test_the_list_names_functions_of_the_program(self) -> None:
        names = listed()
        self.assertGreater(len(names), 100)
        functions = program_functions()
        present = [name for name in names if name in functions]
        self.assertGreaterEqual(len(present), 0.6 * len(names), STALE)

    @unittest.skipUnless(PLACED, "this build does not place the listed functions (no gold)")
    def test_the_listed_functions_sit_together(self) -> None:
        functions = program_functions()
        spans = sorted(functions[name] for name in set(listed()) if name in functions)
        # The middle nine tenths: a few that the linker folded into another function's code
        # may sit elsewhere.
        cut = len(spans) // 20
        middle = spans[cut:len(spans) - cut]
        size = sum(length for _, length in middle)
        extent = middle[-1][0] + middle[-1][1] - middle[0][0]
        self.assertLessEqual(extent, 1.5 * size + 65536,
                             f"{len(middle)} functions of {size} bytes spread over {extent}")


if __name__ == "__main__":
    unittest.main()
