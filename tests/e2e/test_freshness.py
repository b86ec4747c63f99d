"""How old the dashboard's prices are: a price more than five days before
the valuation date is marked stale and named, a symbol without any price is
named as missing."""

import unittest

from dataio_helpers import seeded_owner, trade


class Freshness(unittest.TestCase):

    def test_the_valuation_fragment_marks_stale_prices(self):
        owner = seeded_owner(self)
        for body in ({"code": "CHF", "name": "Franc"},):
            self.assertEqual(owner.json("POST", "/currency/add", body).status, 201)
        for symbol, code in (("OLDCO", "USD"), ("NOPX", "CHF")):
            r = owner.json("POST", "/company/add", {"symbol": symbol, "shares_outstanding": 10, "price": 0,
                                                    "currency_code": code})
            self.assertEqual(r.status, 201, r.body)
        # AAPL's price is the one its company was added with, dated now;
        # OLDCO's only price is its trade's; NOPX's trade is in another
        # currency than its company and no rate converts it.
        for t in (trade("AAPL", 10, 150, code="USD", date="2024-02-01T12:00:00Z"),
                  trade("OLDCO", 5, 50, code="USD", date="2024-02-01T12:00:00Z"),
                  trade("NOPX", 3, 20, code="USD", date="2024-02-01T12:00:00Z")):
            r = owner.json("POST", "/trade/add", t)
            self.assertEqual(r.status, 200, r.body)
        fragment = owner.get("/valuation/fragment").text
        self.assertIn('<p class="valuation-stale">stale: price older than 5 days for OLDCO (2024-02-01)</p>', fragment)
        self.assertIn('<td class="price-stale" title="stale: older than 5 days">2024-02-01</td>', fragment)
        self.assertEqual(fragment.count('class="price-stale"'), 1)
        aapl = fragment[fragment.index('<span class="ticker">AAPL</span>'):]
        self.assertRegex(aapl[:400], r'<td style="color:var\(--muted\)">\d{4}-\d{2}-\d{2}</td>')
        self.assertIn('missing: no price for NOPX', fragment)

        # A price of today takes the mark away.
        r = owner.json("POST", "/price/add", {"symbol": "OLDCO", "price": 55})
        self.assertEqual(r.status, 201, r.body)
        fragment = owner.get("/valuation/fragment").text
        self.assertNotIn("valuation-stale", fragment)
        self.assertNotIn("price-stale", fragment)


if __name__ == "__main__":
    unittest.main()
