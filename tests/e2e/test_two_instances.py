"""Two instances on one data directory: the first owns it, the second works on a snapshot of it.

Both write local storage, cookies and IndexedDB in turns with no pause between them, and end in
every order, by closing the window, SIGTERM or SIGKILL; a third start then finds exactly what
the owner wrote, and no cookie the owner deleted comes back from the second one."""

import json
import os
import shutil
import signal
import sqlite3

import harness

NOTICE = "another instance is using"
ROUNDS = 4  # the owner's; the second instance has one less, each after one of the owner's


class TwoInstances(harness.ShellTestCase):
    # (which instance ends first, how the owner A ends, how the second instance B ends)
    CASES = [
        ("A", "close", "close"),
        ("B", "close", "close"),
        ("A", "SIGTERM", "SIGTERM"),
        ("B", "SIGKILL", "close"),
        ("B", "SIGTERM", "SIGKILL"),
        ("A", "SIGKILL", "close"),
    ]

    def test_the_owner_keeps_what_it_wrote_whatever_the_order_of_the_ends(self):
        for case in self.CASES:
            with self.subTest(first=case[0], a=case[1], b=case[2]):
                self.run_case(*case)

    # ----------------------------------------------------------------------------------------

    def run_case(self, first, a_end, b_end):
        shutil.rmtree(self.sandbox.data_dir, ignore_errors=True)
        self.case = f"{first}{a_end}{b_end}"
        a = self.start_writer("A", ROUNDS)
        self.assertEqual(self.expect_round("A", "start", a)["local"], {})
        # The owner signs in; the second instance starts once that is on disk.
        self.turn(a, "A", 0, cookies={"session": "signed-in", "gone": "fromA"},
                  local={"profile": "A"})
        self.wait_on_disk(local=["profile"], cookies={"session": "signed-in"})

        b = self.start_writer("B", ROUNDS - 1)
        seen = self.expect_round("B", "start", b)
        self.assertEqual(seen["cookies"].get("session"), "signed-in", seen)
        self.assertEqual(seen["local"].get("profile"), "A", seen)
        self.assertEqual(seen["records"].get("A-0-0"), 0, seen)
        self.assertEqual(self.notices(b), 1, b.stderr)
        self.assertEqual(self.notices(a), 0, a.stderr)

        # In turns: A1 B0 A2 B1 A3 B2. B sets the cookie A deletes in its last round.
        for n in range(1, ROUNDS):
            last = n == ROUNDS - 1
            self.turn(a, "A", n, delete=["gone"] if last else [])
            self.turn(b, "B", n - 1, cookies={"gone": "fromB"} if n == 1 else {})

        if first == "A":
            self.end(a, a_end)
            # The owner's end frees the store for the next start, the second instance running.
            c = self.check_third_start()
            self.end(b, b_end)
            if b_end != "SIGKILL":
                self.assertEqual(self.snapshots(), [], "the snapshot outlived its instance")
            c.stop()
        else:
            self.end(b, b_end)
            if b_end != "SIGKILL":
                self.assertEqual(self.snapshots(), [], "the snapshot outlived its instance")
            self.end(a, a_end)
            c = self.check_third_start()
            # A snapshot whose instance was killed goes at the next start.
            self.assertEqual(self.snapshots(), [], "a stale snapshot was kept")
            c.stop()

    def check_third_start(self):
        c = self.start_writer("C", 0)
        found = self.expect_round("C", "start", c)
        self.assertEqual(self.notices(c), 0, f"the third start did not own the store: {c.stderr}")
        expected_local = {"profile": "A"}
        expected_records = {}
        for n in range(ROUNDS):
            for i in range(10):
                expected_local[f"A-{n}-{i}"] = f"v{n}"
                expected_records[f"A-{n}-{i}"] = n
        self.assertEqual(found["local"], expected_local)
        self.assertEqual(found["records"], expected_records)
        expected_cookies = {"session": "signed-in",
                            **{f"A_{i}": f"r{ROUNDS - 1}" for i in range(5)}}
        self.assertEqual(found["cookies"], expected_cookies, "a deleted cookie came back, or "
                         "the owner's were lost")
        return c

    # ----------------------------------------------------------------------------------------

    def start_writer(self, who, rounds):
        shell = self.start_shell(f"/store/rounds.html?who={who}&rounds={rounds}&case={self.case}")
        shell.wait_window()
        return shell

    def expect_round(self, who, round, shell):
        report = self.site.expect_report(page="store", who=who, round=round, shell=shell)
        return report

    def turn(self, shell, who, n, cookies=None, delete=(), local=None):
        self.site.add_page(f"/store/turn/{self.case}/{who}/{n}",
                           json.dumps({"cookies": cookies or {}, "delete": list(delete),
                                               "local": local or {}}), "application/json")
        self.expect_round(who, n, shell)

    def end(self, shell, how):
        if how == "close":
            shell.windows()[0].request_close()
            self.assertEqual(shell.wait_exit(), 0, shell.diagnostics())
            return
        if how == "SIGKILL" and shell is self.shells[0]:
            # The engine batches its writes: a kill loses the last second, whoever owns the
            # store. What the owner wrote is what reached its files.
            self.wait_on_disk(local=[f"A-{ROUNDS - 1}-9"],
                              cookies={"A_0": f"r{ROUNDS - 1}"}, absent=["gone"])
        number = getattr(signal, how)
        os.kill(shell.pid, number)
        self.assertEqual(shell.wait_exit(), -number, shell.diagnostics())

    def notices(self, shell):
        return sum(NOTICE in line for line in shell.stderr.splitlines())

    def snapshots(self):
        folder = self.sandbox.data_dir / "snapshots"
        return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []

    def wait_on_disk(self, local=(), cookies=None, absent=()):
        """Waits until the owner's files hold the local storage keys and the cookies."""
        def stored():
            keys = set()
            for path in self.sandbox.data_dir.glob("localstorage/*.localstorage"):
                try:
                    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
                        keys |= {row[0] for row in db.execute("SELECT key FROM ItemTable")}
                except sqlite3.Error:
                    return False
            try:
                lines = (self.sandbox.data_dir / "cookies").read_text().splitlines()
            except OSError:
                return False
            pairs = {tuple(line.split("\t")[5:7]) for line in lines
                     if line.count("\t") >= 6 and not line.startswith("# ")}
            names = {name for name, _ in pairs}
            return (set(local) <= keys and set((cookies or {}).items()) <= pairs
                    and not names & set(absent))
        harness.wait_for(stored, what=f"{local} and {cookies} in the owner's files")


if __name__ == "__main__":
    harness.main()
