"""The health report and the status bar fragment, on a healthy server and on
one whose database file has been overwritten under it."""

import json
import os
import re
import time
import unittest
from decimal import Decimal

from harness import ServerTestCase

JSON = "application/json"
PLAIN = "text/plain; charset=utf-8"

TOP_KEYS = ["database", "memory", "status", "tasks", "toolchain_version", "uptime"]
DATABASE_KEYS = ["idle", "in_use", "latency", "open_connections", "status"]
MEMORY_KEYS = ["alloc_mb", "num_gc", "sys_mb"]

# The duration text: ns, µs (U+00B5, never the Greek mu), ms, or h/m/s,
# decimals without trailing zeros.
DURATION = re.compile(
    r"0s"
    r"|[1-9]\d{0,2}ns"
    r"|[1-9]\d{0,2}(?:\.\d{0,2}[1-9])?\u00b5s"
    r"|[1-9]\d{0,2}(?:\.\d{0,5}[1-9])?ms"
    r"|(?:(?:[1-9]\d*h)?[1-5]?\dm)?[1-5]?\d(?:\.\d{0,8}[1-9])?s")
UNIT_NS = {"ns": 1, "\u00b5s": 10**3, "ms": 10**6, "s": 10**9}


def duration_ns(text):
    """Nanoseconds of a duration text that matches DURATION."""
    m = re.fullmatch(r"(?:(\d+)h)?(?:(\d+)m)?(\d+(?:\.\d+)?)(ns|\u00b5s|ms|s)", text)
    hours, minutes, amount, unit = m.groups()
    ns = Decimal(amount) * UNIT_NS[unit] + (int(minutes or 0) * 60 + int(hours or 0) * 3600) * 10**9
    return int(ns)


def make_unusable(server):
    """Overwrites the head of app.db in place (same inode, so the server's open
    connections see it too); every later read fails with "file is not a
    database"."""
    with open(os.path.join(server.dir, "app.db"), "r+b") as f:
        f.write(b"\xa5" * 4096)


def pairs(text):
    """The JSON text with every object kept as its (key, value) pairs in text order."""
    return json.loads(text, object_pairs_hook=list)


def health_markup(dot, status, uptime, db):
    return ("\n"
            f'            <span class="status-dot {dot}"></span>\n'
            f"            <span>{status}</span>\n"
            '            <span class="status-sep">\u00b7</span>\n'
            f'            <span style="color:var(--muted)">up {uptime}</span>\n'
            '            <span class="status-sep">\u00b7</span>\n'
            f'            <span style="color:var(--muted)">{db}</span>\n'
            '            <span class="status-spacer"></span>\n'
            '            <button class="refresh-btn"\n'
            '                hx-get="/health/fragment"\n'
            '                hx-target="closest .status-bar"\n'
            '                hx-swap="innerHTML">\u21ba refresh</button>\n'
            "        ")


FRAGMENT = re.compile(re.escape(health_markup("DOT", "STATUS", "UPTIME", "DB"))
                      .replace("DOT", "(?P<dot>[^\"]*)").replace("STATUS", "(?P<status>[^<]*)")
                      .replace("UPTIME", "(?P<uptime>[^<]*)").replace("DB", "(?P<db>[^<]*)"))


class HealthCase(ServerTestCase):
    def report(self, method="GET", status=200):
        """The reply's report as nested (key, value) pairs, after the checks every reply shares."""
        body = '{"status":"ignored"}' if method == "POST" else None
        r = self.server.request(method, "/health?verbose=1", body=body)
        self.assertEqual(r.status, status, r.body)
        self.assertEqual(r.header_all("Content-Type"), [JSON])
        self.assertTrue(r.text.endswith("}\n"), r.text)
        top = pairs(r.text)
        self.assertEqual([k for k, _ in top], TOP_KEYS)
        report = dict(top)
        self.assertEqual([k for k, _ in report["database"]], DATABASE_KEYS)
        self.assertEqual([k for k, _ in report["memory"]], MEMORY_KEYS)
        report["database"] = dict(report["database"])
        report["memory"] = dict(report["memory"])
        self.assertFiguresAsAlways(report)
        return report

    def assertFiguresAsAlways(self, report):
        db, memory = report["database"], report["memory"]
        for key in ("idle", "in_use", "open_connections"):
            self.assertIs(type(db[key]), int, key)
        self.assertEqual(db["in_use"], 0, "the check's connection is counted after its release")
        self.assertEqual(db["open_connections"], db["idle"] + db["in_use"])
        self.assertIs(type(report["tasks"]), int)
        self.assertGreaterEqual(report["tasks"], 1)
        self.assertIs(type(memory["num_gc"]), int)
        self.assertGreaterEqual(memory["num_gc"], 0)
        for key in ("alloc_mb", "sys_mb"):
            self.assertIn(type(memory[key]), (int, float), key)
            self.assertGreater(memory[key], 0, key)
        self.assertIsInstance(report["toolchain_version"], str)
        self.assertNotEqual(report["toolchain_version"], "")
        self.assertDuration(report["uptime"])

    def assertDuration(self, text):
        self.assertIsNotNone(DURATION.fullmatch(text), repr(text))

    def fragment(self, status, method="GET"):
        r = self.server.request(method, "/health/fragment")
        self.assertEqual(r.status, status, r.body)
        self.assertEqual(r.header_all("Content-Type"), [PLAIN])
        m = FRAGMENT.fullmatch(r.text)
        self.assertIsNotNone(m, r.text)
        self.assertDuration(m["uptime"])
        return m


class Healthy(HealthCase):
    @classmethod
    def setUpClass(cls):
        cls.before_spawn = time.monotonic_ns()
        super().setUpClass()
        cls.listening = time.monotonic_ns()

    def test_report(self):
        sent = time.monotonic_ns()
        report = self.report()
        answered = time.monotonic_ns()
        self.assertEqual(report["status"], "ok")
        db = report["database"]
        self.assertEqual(db["status"], "ok")
        self.assertDuration(db["latency"])
        self.assertGreater(duration_ns(db["latency"]), 0)
        # The check happens inside the request, which bounds it from above;
        # the uptime counts from before the listener opened and cannot exceed
        # the process's life.
        self.assertLessEqual(duration_ns(db["latency"]), answered - sent)
        self.assertGreaterEqual(duration_ns(report["uptime"]), sent - self.listening)
        self.assertLessEqual(duration_ns(report["uptime"]), answered - self.before_spawn)
        self.assertGreaterEqual(db["idle"], 1)

    def test_other_methods(self):
        # The handler reads nothing from the request: a POST with a body gets the same report.
        self.assertEqual(self.report("POST")["status"], "ok")
        head = self.server.request("HEAD", "/health")
        self.assertEqual((head.status, head.header("Content-Type"), head.body), (200, JSON, b""))

    def test_fragment(self):
        for method in ("GET", "POST"):
            with self.subTest(method):
                m = self.fragment(200, method)
                self.assertEqual((m["dot"], m["status"]), ("ok", "backend ok"))
                db, sep, latency = m["db"].partition(" \u00b7 ")
                self.assertEqual((db, sep), ("db ok", " \u00b7 "))
                self.assertDuration(latency)


class Degraded(HealthCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A first check leaves an idle connection in the pool; it must notice
        # the damage as well as a new one would.
        if cls.server.get("/health").status != 200:
            raise RuntimeError("fresh server is not healthy")
        make_unusable(cls.server)

    def test_report(self):
        report = self.report(status=503)
        self.assertEqual(report["status"], "degraded")
        self.assertEqual(report["database"]["status"], "error: file is not a database")
        self.assertEqual(report["database"]["latency"], "")
        self.assertEqual(self.report("POST", status=503)["status"], "degraded")

    def test_fragment(self):
        for method in ("GET", "POST"):
            with self.subTest(method):
                m = self.fragment(503, method)
                self.assertEqual((m["dot"], m["status"], m["db"]),
                                 ("error", "backend degraded", "db error: file is not a database"))


if __name__ == "__main__":
    unittest.main()
