"""The positions fragment keeps its rendered rows between requests, and
still shows the stored positions at once after every write: one through the
server's own API, and one by another process on the same file, committed or
not yet committed."""

import os
import sqlite3
import unittest

from harness import Server
from test_fragments import position_row
from test_health import make_unusable

DATE = "2024-05-01T12:00:00Z"
NO_POSITIONS = '<tr class="state-row"><td colspan="5">no positions</td></tr>'


class FreshAfterWrites(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.server.start()
        self.addCleanup(self.server.stop)
        s = self.server
        self.assertEqual(s.post_json("/currency/add", {"code": "USD", "name": "Dollar"}).status, 201)
        for symbol in ("AAA", "BBB"):
            r = s.post_json("/company/add", {"symbol": symbol, "shares_outstanding": 100, "price": 1,
                                             "currency_code": "USD"})
            self.assertEqual(r.status, 201, r.body)

    def fragment(self):
        r = self.server.get("/positions/fragment")
        self.assertEqual(r.status, 200)
        return r.text

    def buy(self, symbol, shares, price):
        r = self.server.post_json("/trade/add", {"symbol": symbol, "shares": shares, "product": 0, "type": 0,
                                                 "price": price, "currency_code": "USD", "date": DATE})
        self.assertEqual(r.status, 200, r.body)

    def other_process(self):
        db = sqlite3.connect(os.path.join(self.server.dir, "app.db"), isolation_level=None, timeout=10)
        self.addCleanup(db.close)
        return db

    def test_writes_show_at_once(self):
        self.assertEqual(self.fragment(), NO_POSITIONS)
        self.assertEqual(self.fragment(), NO_POSITIONS)
        self.buy("AAA", 10, 2)  # own write: the rebuild stores one position
        one = position_row("AAA", "USD", 10, "20.00", "100.0", "100")
        self.assertEqual(self.fragment(), one)
        self.assertEqual(self.fragment(), one)

        other = self.other_process()
        other.execute("UPDATE position SET shares = 777 WHERE symbol = 'AAA'")
        self.assertEqual(self.fragment(), position_row("AAA", "USD", 777, "20.00", "100.0", "100"))

        # Not yet committed: the stored rows are still the old ones.
        other.execute("BEGIN IMMEDIATE")
        other.execute("UPDATE position SET shares = 5, cost_basis = 60 WHERE symbol = 'AAA'")
        self.assertEqual(self.fragment(), position_row("AAA", "USD", 777, "20.00", "100.0", "100"))
        other.execute("COMMIT")
        self.assertEqual(self.fragment(), position_row("AAA", "USD", 5, "60.00", "100.0", "100"))

        self.buy("BBB", 1, 20)  # the rebuild folds the trades again: AAA 10 at 20, BBB 1 at 20
        a = position_row("AAA", "USD", 10, "20.00", "50.0", "50")
        b = position_row("BBB", "USD", 1, "20.00", "50.0", "50")
        self.assertIn(self.fragment(), (a + b, b + a))  # in the order the table gives them

        other.execute("DELETE FROM position")
        self.assertEqual(self.fragment(), NO_POSITIONS)

    def test_a_file_overwritten_in_place_shows_the_failure(self):
        self.buy("AAA", 10, 2)
        self.assertEqual(self.fragment(), position_row("AAA", "USD", 10, "20.00", "100.0", "100"))
        make_unusable(self.server)
        self.assertIn("load failed: ", self.fragment())


if __name__ == "__main__":
    unittest.main()
