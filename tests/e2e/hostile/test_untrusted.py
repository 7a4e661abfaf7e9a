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


if __name__ == "__main__":
    harness.main()
