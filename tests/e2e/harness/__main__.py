"""`python3 tests/e2e/harness site`: serves the test site and prints the reports."""

from __future__ import annotations

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import harness  # noqa: E402
from harness import SITE_DIR, TestSite  # noqa: E402


def _serve() -> None:
    site = TestSite()
    print(f"serving {SITE_DIR} on {site.url()} (also {site.other_url()}); Ctrl-C stops")
    try:
        while True:
            report = site.expect_report(timeout=3600)
            print(json.dumps(report))
    except KeyboardInterrupt:
        pass
    finally:
        site.stop()


if __name__ == "__main__":
    if sys.argv[1:] == ["site"]:
        _serve()
    else:
        sys.exit(harness.__doc__)
