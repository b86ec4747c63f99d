"""Backups: GET /admin/backup behind the session guard, a copy taken while
16 clients post trades, and the -backup option for cron."""

import json
import os
import re
import shutil
import sqlite3
import tempfile
import threading
import unittest

from dataio_helpers import Owner, trade
from harness import TIMESTAMP, Server, run_once

SQLITE_MAGIC = b"SQLite format 3\x00"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_copy(test, data):
    """Writes the backup bytes to a file, checks it and returns an open connection."""
    test.assertTrue(data.startswith(SQLITE_MAGIC), data[:32])
    d = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, d, True)
    path = os.path.join(d, "copy.db")
    with open(path, "wb") as f:
        f.write(data)
    db = sqlite3.connect(path)
    test.addCleanup(db.close)
    test.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
    return db


class BackupRoute(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="portfolio-backup-tmp-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.server = Server(env={"TMPDIR": self.tmp})
        self.server.start()
        self.addCleanup(self.server.stop)
        self.owner = Owner(self.server)
        self.owner.seed()

    def test_only_for_a_session(self):
        for headers in ({}, {"Cookie": "session=not-a-token"}):
            r = self.server.request("GET", "/admin/backup", headers=headers)
            self.assertEqual(r.status, 303)
            self.assertEqual(r.header("Location"), "/login")
            self.assertFalse(r.body.startswith(SQLITE_MAGIC))

    def test_a_copy_of_every_table_and_no_file_left_behind(self):
        self.assertEqual(self.owner.json("POST", "/trade/add", trade("SAP", 3, 10)).status, 200)
        r = self.owner.get("/admin/backup")
        self.assertEqual(r.status, 200, r.body[:200])
        self.assertEqual(r.header("Content-Type"), "application/vnd.sqlite3")
        self.assertRegex(r.header("Content-Disposition"),
                         r'^attachment; filename="portfolio-\d{8}-\d{6}\.db"$')
        db = check_copy(self, r.body)
        self.assertEqual(db.execute("SELECT symbol, shares, price FROM trades").fetchall(), [("SAP", 3, 10.0)])
        self.assertEqual(db.execute("SELECT code FROM currencies ORDER BY id").fetchall(), [("EUR",), ("USD",)])
        self.assertEqual(db.execute("SELECT symbol, shares FROM position").fetchall(), [("SAP", 3)])
        self.assertEqual(os.listdir(self.tmp), [], "the temporary copy is removed")

    def test_a_copy_taken_while_16_clients_post_trades(self):
        acked = []       # (client, n) acknowledged, in the order the replies came
        lock = threading.Lock()
        stop = threading.Event()
        failures = []

        def client(k):
            n = 0
            while not stop.is_set():
                n += 1
                r = self.owner.json("POST", "/trade/add", trade(f"C{k}", 1, float(n)))
                if r.status != 200:
                    failures.append((k, n, r.status, r.body))
                    return
                with lock:
                    acked.append((f"C{k}", float(n)))

        threads = [threading.Thread(target=client, args=(k,)) for k in range(16)]
        for t in threads:
            t.start()
        try:
            while True:
                with lock:
                    if len(acked) >= 200 or failures:
                        break
                threading.Event().wait(0.01)
            with lock:
                before = list(acked)
            r = self.owner.get("/admin/backup")
            # Writes go on after the copy too.
            with lock:
                target = len(acked) + 50
            while not failures:
                with lock:
                    if len(acked) >= target:
                        break
                threading.Event().wait(0.01)
        finally:
            stop.set()
            for t in threads:
                t.join()
        self.assertEqual(failures, [])
        self.assertEqual(r.status, 200, r.body[:200])
        db = check_copy(self, r.body)
        copied = set(db.execute("SELECT symbol, price FROM trades").fetchall())
        missing = [t for t in before if t not in copied]
        self.assertEqual(missing, [], "every trade acknowledged before the copy began is in it")
        self.assertLessEqual(len(copied), len(acked))
        self.assertEqual(os.listdir(self.tmp), [])


class BackupOption(unittest.TestCase):
    def test_writes_a_copy_and_never_overwrites(self):
        d = tempfile.mkdtemp(prefix="portfolio-e2e-")
        self.addCleanup(shutil.rmtree, d, True)
        server = Server(workdir=d)
        server.start()
        owner = Owner(server)
        owner.seed()
        self.assertEqual(owner.json("POST", "/trade/add", trade("SAP", 7, 10)).status, 200)
        server.stop()

        status, out, err = run_once(["-backup", "nightly.db"], workdir=d)
        self.assertEqual((status, out, err), (0, "Backup written to nightly.db\n", ""))
        db = sqlite3.connect(os.path.join(d, "nightly.db"))
        self.addCleanup(db.close)
        self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        self.assertEqual(db.execute("SELECT symbol, shares FROM trades").fetchall(), [("SAP", 7)])

        with open(os.path.join(d, "kept.db"), "wb") as f:
            f.write(b"precious")
        for name in ("nightly.db", "kept.db"):
            with self.subTest(name):
                before = read(os.path.join(d, name))
                status, out, err = run_once(["-backup", name], workdir=d)
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err, "^" + TIMESTAMP + re.escape(f"Failed to back up: {name} exists already") + "\n$")
                self.assertEqual(read(os.path.join(d, name)), before)

    def test_without_a_database(self):
        d = tempfile.mkdtemp(prefix="portfolio-e2e-")
        self.addCleanup(shutil.rmtree, d, True)
        status, out, err = run_once(["-backup", "copy.db"], workdir=d)
        self.assertEqual((status, out), (1, ""))
        self.assertRegex(err, "^" + TIMESTAMP + re.escape("Failed to back up: no database at ./app.db") + "\n$")
        self.assertEqual(sorted(os.listdir(d)), [".env"])


if __name__ == "__main__":
    unittest.main()
