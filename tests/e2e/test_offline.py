"""When the site cannot be reached: the shell's local page (no script of the site, no bridge),
retries that bring the site back by themselves, and F5 / Ctrl+R.

The network monitor is GIO's netlink one, over the test's own network namespace. The shell
asks it whether the site's own address can be reached: a loopback address can, with or
without a default route (`ip route add default dev lo`, root in the namespace); an address
no route leads to cannot, until the loopback interface is given it, a real network change.
The tests that change routes or addresses skip themselves where they cannot (not root, or a
default route they did not make)."""

import http.server
import os
import socket
import ssl
import struct
import subprocess
import threading
import time
import zlib

import harness

ACCENT = bytes((0x5B, 0x3C, 0xC4))  # the local page's button in the light theme


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def default_route():
    out = subprocess.run(["ip", "route", "show", "default"], capture_output=True, text=True)
    return out.stdout.strip()


def screen_rows(path):
    """The raw RGB rows of a screenshot harness.screenshot wrote (unfiltered)."""
    data = path.read_bytes()
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    return zlib.decompress(idat)


class OfflineTestCase(harness.ShellTestCase):
    def set_network(self, up):
        """Makes the namespace's network monitor report the network up or down."""
        if os.geteuid() != 0:
            self.skipTest("changing routes needs root in the test's network namespace")
        route = default_route()
        if route and route != "default dev lo scope link":
            self.skipTest(f"a default route the test did not make: {route}")
        if up and not route:
            subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
            self.addCleanup(subprocess.run, ["ip", "route", "del", "default", "dev", "lo"])
        elif not up and route:
            subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=True)

    def wait_stderr(self, shell, text, count=1):
        return harness.wait_for(lambda: shell.stderr.count(text) >= count,
                                what=f"{text!r} on the shell's standard error",
                                diagnostics=shell.diagnostics)

    def page_on_screen(self):
        """Waits for the local page's button and returns a point on it (screen coordinates)."""
        shot = self._tmp / "screen.png"

        def drawn():
            harness.screenshot(shot)
            rows = screen_rows(shot)
            width = struct.unpack(">I", shot.read_bytes()[16:20])[0]
            stride = 1 + width * 3
            for at in range(len(rows) - 2):
                at = rows.find(ACCENT, at)
                if at < 0:
                    return None
                if (at % stride - 1) % 3 == 0:
                    # A few rows and pixels inside the button's top-left corner.
                    return ((at % stride - 1) // 3 + 6, at // stride + 6)
            return None
        return harness.wait_for(drawn, what="the local page's button on screen")


class SiteDown(OfflineTestCase):
    def test_closed_port_shows_the_page_and_the_site_loads_when_it_answers(self):
        # Without a default route too: the monitor answers for the site's own address, and a
        # site on loopback is within reach of a computer with no network beyond it.
        for network in (True, False):
            with self.subTest(default_route=network):
                self.set_network(network)
                asked = len(self.site.requests())
                port = free_port()
                address = f"http://localhost:{port}/nav/home.html"
                shell = self.start_shell(url=address)
                shell.wait_window()
                self.wait_stderr(shell, f"{address} could not be reached: the site did not "
                                        "answer; trying again in 5s")
                self.page_on_screen()
                # The local page is self-contained: nothing was asked of the test site.
                self.assertEqual(len(self.site.requests()), asked)
                self.site.listen_extra_port(port)
                report = self.site.expect_report(page="home", timeout=30)
                self.assertEqual(report["href"], address)
                self.assertTrue(shell.running())
                shell.stop()

    def test_retries_back_off(self):
        self.set_network(True)
        port = free_port()
        shell = self.start_shell(url=f"http://localhost:{port}/")
        shell.wait_window()
        self.wait_stderr(shell, "trying again in 5s")
        self.wait_stderr(shell, "trying again in 10s")
        self.assertNotIn("trying again in 30s", shell.stderr)

    def test_site_out_of_reach_is_retried_when_the_network_brings_it_in(self):
        # A site on an address no route leads to: the monitor says it cannot be reached.
        # Giving the loopback interface that address is a network change after which it can.
        self.set_network(False)
        site = "10.213.0.1"
        hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(b"<!doctype html>back")

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def server_bind(self):
                # Bound before the address exists, so it answers the moment it does.
                self.socket.setsockopt(socket.SOL_IP, 15, 1)  # IP_FREEBIND
                super().server_bind()

        server = Server((site, 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        address = f"http://{site}:{server.server_address[1]}/back.html"
        shell = self.start_shell(url=address)
        shell.wait_window()
        # Out of reach: a slow retry all the same, since a monitor can be wrong.
        self.wait_stderr(shell, f"{address} could not be reached: no network; trying again "
                                "in 60s")
        self.page_on_screen()
        time.sleep(2)
        self.assertEqual(hits, [])
        subprocess.run(["ip", "addr", "add", f"{site}/32", "dev", "lo"], check=True)
        self.addCleanup(subprocess.run, ["ip", "addr", "del", f"{site}/32", "dev", "lo"])
        harness.wait_for(lambda: "/back.html" in hits, timeout=20,
                         what="the retry once the site is in reach",
                         diagnostics=shell.diagnostics)
        self.assertEqual(shell.stderr.count("could not be reached"), 1)

    def test_sub_frame_that_fails_leaves_the_main_page(self):
        port = free_port()
        self.site.add_page("/framed.html", f"""<!doctype html><meta charset="utf-8">
<script src="/e2e.js"></script>
<iframe src="http://localhost:{port}/" onload="e2e.report({{page: 'framed'}})"></iframe>
<script>addEventListener("load", () => e2e.report({{page: "main"}}));</script>""")
        shell = self.start_shell("/framed.html")
        shell.wait_window()
        self.site.expect_report(page="main")
        time.sleep(2)
        self.assertNotIn("could not be reached", shell.stderr)
        self.assertEqual(len(self.site.requests(path="/framed.html")), 1)


class Certificate(OfflineTestCase):
    def test_self_signed_certificate_shows_the_message_and_is_not_retried(self):
        self.set_network(True)
        key, cert = self._tmp / "key.pem", self._tmp / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=localhost", "-keyout", str(key), "-out", str(cert)],
                       check=True, capture_output=True)
        hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.end_headers()
                self.wfile.write(b"<!doctype html>secure")

            def log_message(self, *args):
                pass

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        handshakes = []

        class Server(http.server.ThreadingHTTPServer):
            def get_request(self):
                conn, peer = self.socket.accept()
                handshakes.append(peer)
                return context.wrap_socket(conn, server_side=True), peer

            def handle_error(self, request, client_address):
                pass  # the shell refuses the certificate mid-handshake

        server = Server(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        address = f"https://localhost:{server.server_address[1]}/"
        shell = self.start_shell(url=address)
        shell.wait_window()
        message = (f"{address} could not be reached: the security certificate is not valid; "
                   "not trying again")
        self.wait_stderr(shell, message)
        x, y = self.page_on_screen()
        seen = len(handshakes)
        time.sleep(8)  # beyond the first retry of a site that does not answer
        self.assertEqual(len(handshakes), seen)
        self.assertEqual(hits, [])
        self.assertEqual(shell.stderr.count("could not be reached"), 1)
        # "Try again" asks again, and gets the same page: there is no way past the certificate.
        harness.x_tool("xdotool", "mousemove", str(x + 1), str(y + 1))
        harness.x_tool("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.1)
        harness.x_tool("xdotool", "click", "1")
        self.wait_stderr(shell, message, count=2)
        self.assertGreater(len(handshakes), seen)
        self.assertEqual(hits, [])


class ReloadKeys(OfflineTestCase):
    PAGE = """<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script>
<script>
const prevent = location.search === "?prevent";
addEventListener("keydown", (event) => {
  if (prevent) {
    event.preventDefault();
    e2e.report({page : "key", key : event.key});
  }
});
addEventListener("load", () => e2e.report({page: "counted"}));
</script><p>counted</p>"""

    def test_f5_and_ctrl_r_reload_unless_the_page_prevents_them(self):
        self.site.add_page("/counted.html", self.PAGE)
        for keys in ("F5", "ctrl+r"):
            with self.subTest(keys=keys):
                shell = self.start_shell("/counted.html")
                window = shell.wait_window()
                self.site.expect_report(page="counted")
                before = len(self.site.requests(path="/counted.html"))
                window.focus()
                window.key(keys)
                self.site.expect_report(page="counted")
                self.assertEqual(len(self.site.requests(path="/counted.html")), before + 1)
                shell.stop()
        before = len(self.site.requests(path="/counted.html"))
        shell = self.start_shell("/counted.html?prevent")
        window = shell.wait_window()
        self.site.expect_report(page="counted")
        window.focus()
        window.key("F5")
        self.assertEqual(self.site.expect_report(page="key")["key"], "F5")
        time.sleep(2)
        self.assertEqual(len(self.site.requests(path="/counted.html")), before + 1)


if __name__ == "__main__":
    harness.main()
