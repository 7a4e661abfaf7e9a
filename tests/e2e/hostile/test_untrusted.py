"""A page of an origin no access-table entry admits (the site's host on another port) calling
every granted command, the channel fetch included, over both transports: each call is refused
with the denial text, and the shell keeps answering."""

from hostile import HostileCase, granted_commands, harness

OTHER_PORT = 3001
OTHER = f"http://{harness.SITE_HOST}:{OTHER_PORT}"
FETCH = "plugin:__SHELL_CHANNEL__|fetch"


class UntrustedCaller(HostileCase):
    def test_every_granted_command_is_refused(self):
        self.site.listen_extra_port(OTHER_PORT)
        calls = [({"cmd": cmd, "payload": {}}, harness.error(f"Command {cmd} not allowed by ACL"))
                 for cmd in granted_commands()]
        # Parked data ids count up from 0: the fetch must not hand another document's over.
        calls += [({"cmd": FETCH, "payload": None, "options": {"headers": {"Shell-Channel-Id": str(i)}}},
                   harness.error(f"Command {FETCH} not allowed by ACL")) for i in (0, 1)]
        self.assert_calls(calls, transports=("scheme", "message"), origin=OTHER)
        self.assertTrue(self.shells[-1].running(), self.shells[-1].diagnostics())

    def test_a_document_of_opaque_origin_is_refused_on_the_scheme(self):
        # The call page served sandboxed: its origin is "null", which names no URL.
        sandboxed = (harness.SITE_DIR / "bridge" / "calls.html").read_text()
        self.site.add_page("/hostile/sandboxed-calls.html", sandboxed,
                           headers={"Content-Security-Policy": "sandbox allow-scripts"})
        page = self.site.call_page([
            {"cmd": "plugin:app|version", "transport": "scheme"},
            {"cmd": "plugin:app|version", "transport": "message"},
        ]).replace("/bridge/calls.html", "/hostile/sandboxed-calls.html")
        shell = self.start_shell(page)
        shell.wait_window()
        results = self.site.expect_calls(page)
        self.assertEqual(results, [
            {**harness.error("Origin header is not a valid URL"), "transport": "scheme"},
            # The message transport knows only the window's address, the site's own here,
            # and the document's address is the site's too: it gets the site's key.
            {**harness.ok("0.1.2"), "transport": "message"},
        ])


if __name__ == "__main__":
    harness.main()
