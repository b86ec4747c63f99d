"""The summary, the valuation fragment and the returns over a given window
keep their answer between requests, and still answer from the stored rows
at once after every write: the server's own, another process's (committed,
not yet committed), a row dated between two asked dates, and after a read
that failed."""

import json
import os
import sqlite3
import unittest

from harness import Server

SUMMARY = "/portfolio/summary?date=2024-06-01T00:00:00Z"
PERFORMANCE = "/portfolio/performance?from=2024-05-01T00:00:00Z&to=2024-06-01T00:00:00Z&step=day"


class FreshAnswers(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.server.start()
        self.addCleanup(self.server.stop)
        s = self.server
        self.assertEqual(s.post_json("/currency/add", {"code": "USD", "name": "Dollar"}).status, 201)
        r = s.post_json("/company/add", {"symbol": "AAA", "shares_outstanding": 100, "price": 1,
                                         "currency_code": "USD"})
        self.assertEqual(r.status, 201, r.body)
        self.buy(10, 2, "2024-05-01T12:00:00Z")

    def buy(self, shares, price, date):
        r = self.server.post_json("/trade/add", {"symbol": "AAA", "shares": shares, "product": 0, "type": 0,
                                                 "price": price, "currency_code": "USD", "date": date})
        self.assertEqual(r.status, 200, r.body)

    def read(self, path):
        r = self.server.get(path)
        self.assertEqual(r.status, 200, r.text)
        return r.text

    def value(self, path=SUMMARY):
        return json.loads(self.read(path))["Totals"]["MarketValue"]

    def last_value(self):
        return json.loads(self.read(PERFORMANCE))["Series"][-1]["Value"]

    def other_process(self):
        db = sqlite3.connect(os.path.join(self.server.dir, "app.db"), isolation_level=None, timeout=10)
        self.addCleanup(db.close)
        return db

    def test_every_write_shows_at_once(self):
        for path in (SUMMARY, PERFORMANCE, "/valuation/fragment"):
            self.assertEqual(self.read(path), self.read(path))
        self.assertEqual(self.value(), 20)
        self.assertEqual(self.last_value(), 20)

        self.buy(5, 4, "2024-05-02T12:00:00Z")  # own write
        self.assertEqual(self.value(), 60)
        self.assertEqual(self.last_value(), 60)

        other = self.other_process()
        other.execute("INSERT INTO prices (symbol, price, date) VALUES ('AAA', 6, '2024-05-20 00:00:00+00:00')")
        self.assertEqual(self.value(), 90)
        self.assertEqual(self.last_value(), 90)
        self.assertIn("90.00", self.read("/valuation/fragment"))

        # Not yet committed: the stored rows are still the old ones.
        other.execute("BEGIN IMMEDIATE")
        other.execute("INSERT INTO prices (symbol, price, date) VALUES ('AAA', 8, '2024-05-21 00:00:00+00:00')")
        self.assertEqual(self.value(), 90)
        self.assertEqual(self.last_value(), 90)
        other.execute("COMMIT")
        self.assertEqual(self.value(), 120)
        self.assertEqual(self.last_value(), 120)

    def test_a_row_dated_between_two_asked_dates(self):
        self.other_process().execute(
            "INSERT INTO prices (symbol, price, date) VALUES ('AAA', 3, '2024-06-01 00:00:01+00:00')")
        self.assertEqual(self.value(), 20)
        self.assertEqual(self.value("/portfolio/summary?date=2024-06-01T00:00:02Z"), 30)
        self.assertEqual(self.value(), 20)
        self.assertEqual(self.value("/portfolio/summary?date=2024-05-31T23:59:59Z"), 20)

    def test_a_failed_read_is_not_kept(self):
        self.assertEqual(self.value(), 20)
        path = os.path.join(self.server.dir, "app.db")
        with open(path, "rb") as f:
            head = f.read(4096)
        with open(path, "r+b") as f:
            f.write(b"\xa5" * 4096)
        self.assertEqual(self.server.get(SUMMARY).status, 500)
        self.assertIn("load failed: ", self.read("/valuation/fragment"))
        with open(path, "r+b") as f:
            f.write(head)
        self.assertEqual(self.value(), 20)
        self.assertNotIn("load failed", self.read("/valuation/fragment"))


if __name__ == "__main__":
    unittest.main()
