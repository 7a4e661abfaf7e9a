"""End-to-end test harness for lumora-desktop.

The tests in this folder run the real binary in a real X window against a local test site.
Everything a test needs is set up per test by `ShellTestCase` and torn down afterwards, so
nothing outlives a test. Python 3 standard library only.

What a test gets
----------------
* An X display: Xvfb on a free display number with a private authorisation cookie. When the
  tests run under scripts/with-test-services (LUMORA_E2E_SERVICES=1 in the environment), its
  display is reused; otherwise the first test of a file starts one for the whole file.
* Or a Wayland compositor, for a test class with `wayland = True`: weston's X11 back end
  nested in that X display (one per test file, kept from its first use to the file's end; see
  WaylandDisplay); `wayland = "mutter"` gives headless mutter instead (no pointer, no
  screenshots). The shell then runs with GDK_BACKEND=wayland; `shell.wait_window()` cannot
  see its window (no client sees another's) and returns at once; the pointer is driven with
  `self.display.move_pointer(x, y)` and xdotool's clicks, and `harness.screenshot` shows the
  compositor's output.
* A private D-Bus session bus for each test (its own dbus-daemon, no system service files, so
  nothing is activated behind the test's back). `self.bus.service_dir` is the bus's service
  directory: a test may drop a `.service` file there before starting the shell.
* A temporary HOME with XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR
  inside it (`self.sandbox`). The shell's data directory is `self.sandbox.data_dir`.
* Fake desktop launchers first on PATH: xdg-open, gio, gnome-open, kde-open and powershell.exe
  append one JSON line per call to a record file and exit 0. Read them with
  `self.sandbox.launches()`: a list of {"program": "xdg-open", "args": [...]}; wait for one
  with `self.sandbox.wait_launches(n)`.
* The test site (`self.site`): http://localhost:3000 (the trusted development origin) serving
  tests/e2e/site/ with `Cache-Control: no-store`. The same server answers as
  http://127.0.0.1:3000, which the navigation policy treats as another site (it compares hosts
  only): `self.site.other_url(path)`. Pages include /e2e.js and call
  `e2e.report({page: "...", ...})`, which POSTs JSON to /report (location, frame flag and the
  page's own fields). The test waits for them with `self.site.expect_report(page="x")`,
  which returns the earliest matching report not yet returned (so a second call for the same
  page waits for the page's next load).
  `self.site.requests(path=..., host=...)` lists what the server was asked for, and
  `self.site.add_page(path, html)` serves a generated page from memory, and
  `self.site.listen_extra_port()` serves the same site on one more port (a free one, or the
  one given: another origin on the same host).
  /nav/link.html?to=URL is a page whose one link, covering the whole window, goes to URL.

Bridge calls as a table
-----------------------
    self.assert_calls([
        ({"cmd": "plugin:app|version"}, harness.ok("0.1.2")),
        ({"cmd": "plugin:window|set_title", "payload": {"title": "x"}},
         harness.error("Command plugin:window|set_title not allowed by ACL")),
    ], transports=("scheme", "message"))
starts a shell on the call page (site/bridge/calls.html), which makes each call in turn,
over each transport given (else the call's own "transport", default "scheme"; "message" is
forced the way a page meets it, by a failed scheme request), and checks every result:
harness.ok(value), harness.error(text), harness.NO_REPLY (nothing within the call's
"timeout", 3000 ms), or a predicate on the result. A call may carry "options" too.
`origin=` puts the page on another origin the test site serves, and `env=` changes the
shell's environment as start_shell does. `self.run_calls(calls)`
returns the results instead; `self.site.call_page(calls)` gives the page's path for a shell
started some other way, and `self.site.expect_calls(path)` its results.

Starting the shell
------------------
    shell = self.start_shell("/nav/home.html")        # LUMORA_DESKTOP_URL=http://localhost:3000/nav/home.html
    shell = self.start_shell(url="")                   # any literal value
    shell = self.start_shell(None)                     # LUMORA_DESKTOP_URL unset
    shell = self.start_shell("/x.html", env={"GDK_SCALE": "2"})   # None as a value removes a variable
    shell = self.start_shell("/x.html", wrapper=["sh", "-c", 'exec "$@"', "sh"])  # runs before the shell, execs it
    window = shell.wait_window()                        # the visible X window of that process
    window.title(), window.client_size()                # _NET_WM_NAME, (width, height)
    window.property_text("WM_NORMAL_HINTS"), window.cardinals("_NET_WM_ICON")   # via xprop
    window.click(640, 400)                              # mouse move, then click, in client coordinates
    window.focus(); window.key("ctrl+shift+k")         # keys reach the window only when focused
    window.request_close()                              # WM_DELETE_WINDOW, as a window manager sends it
    status = shell.wait_exit()                          # exit status; shell.stderr / shell.stdout
    shell.stop()                                        # kill its process group now
    self.start_window_manager()                         # openbox, for maximise and the like
    watcher = harness.MapWatcher(); ...; watcher.poll() # every window mapped meanwhile
    harness.x_tool("xdotool", ...), harness.screenshot(path)

The shell runs in a clean environment (no proxies, no Wayland, no accessibility bus, GSettings
in memory) in its own process group; the group is killed when the test ends, whatever happened.
Its web processes run in the engine's bubblewrap sandbox, two processes below it
(`shell.web_processes()`); where bubblewrap works, a shell that starts without the sandbox
fails its test unless the test sets `shell.sandbox_expected = False`.

Waits are polls with generous timeouts (`TIMEOUT`, scaled by LUMORA_E2E_TIMEOUT_SCALE): the
machine is shared and noisy. Never assert on how long something took.

Diagnostics: each test writes the shell's output, the launch records, the reports and a
screenshot of the display into LUMORA_E2E_ARTIFACTS/<test id>/ (default: a temporary folder
that is kept only when the test failed); the path is printed on failure.

Adding a test file: tests/e2e/test_<topic>.py with classes deriving from `ShellTestCase`, ending
in `if __name__ == "__main__": harness.main()` (tests/e2e/hostile/test_<topic>.py become
e2e.hostile.test_<topic>; hostile/hostile.py has their hand-made request page). CMake registers each file as one CTest test
(label e2e, locked on the display and port 3000). Run one: `ctest --test-dir build -R e2e.test_window`
or `python3 tests/e2e/test_window.py -v MainWindow.test_title_and_client_size`.

The harness is a package, one module per part: base (constants, results, waits, processes), bus,
display (X and Wayland), window (Xlib and the X tools), sandbox, site (the test site and the
call page), shell, case (ShellTestCase). `import harness` gives every name of every part.

Manual use: `python3 tests/e2e/harness site` serves the test site and prints the reports.
"""

from __future__ import annotations

import sys
import types

from . import display as _display_module
from .case import *  # noqa: F401,F403


class _Harness(types.ModuleType):
    """The package, with the run's display kept by the display module: a test may swap it
    (`harness._display = other`) for every X tool the harness runs."""

    def __getattr__(self, name: str):
        if name == "_display":
            return _display_module._display
        raise AttributeError(f"module 'harness' has no attribute {name!r}")

    def __setattr__(self, name: str, value) -> None:
        if name == "_display":
            _display_module._display = value
            return
        super().__setattr__(name, value)


globals().pop("_display", None)
sys.modules[__name__].__class__ = _Harness
