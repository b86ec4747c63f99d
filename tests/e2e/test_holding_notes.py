"""Every way in says what it did to the holdings: a sale beyond what is
held, a dividend while nothing is held, and the company's own price, which
a dated close posted afterwards is not hidden behind."""

import datetime
import json
import unittest

from dataio_helpers import report, seeded_owner, trade

HEAD = "date,type,symbol,shares,price,currency,amount\n"


def summary(owner, query=""):
    r = owner.get("/portfolio/summary" + query)
    assert r.status == 200, r.body
    return json.loads(r.body)


class HoldingNotes(unittest.TestCase):
    def test_an_over_sale_is_stored_and_named(self):
        owner = seeded_owner(self)
        self.assertEqual(owner.json("POST", "/trade/add", trade("SAP", 7, 100, date="2024-01-02T00:00:00Z")).status,
                         200)
        file = HEAD + ("2024-02-01,sell,SAP,500,110,EUR,\n"
                       "2024-03-01,sell,SAP,2.5,110,EUR,\n"
                       "2024-01-03,sell,SAP,3,105,EUR,\n"
                       "2024-04-01,buy,AAPL,1,100,USD,\n"
                       "2024-04-02,sell,AAPL,1,100,USD,\n")
        r = owner.import_csv(file, dry_run=True)
        self.assertEqual(r.status, 200, r.body)
        # Row 4 is dated first, so row 2 sells 500 of the 4 left.
        self.assertEqual(report(r)["Warnings"], [
            {"Row": 2, "Message": "sells 500 of 4 held: opens a short of 496"},
            {"Row": 3, "Message": "sells 2.5 of 0 held: opens a short of 2.5"},
        ])
        # The API keeps the design's reply: shorts stay possible.
        r = owner.json("POST", "/trade/add", trade("SAP", 500, 110, type_=1, date="2024-02-01T00:00:00Z"))
        self.assertEqual((r.status, r.text), (200, '{"position_update":true,"success":true}\n'))
        self.assertEqual(owner.listed("/positions/list")[0]["Shares"], -493)
        held = json.loads(owner.get("/positions/held?symbol=SAP&date=2024-01-31").text)
        self.assertEqual(held, {"Date": "2024-01-31T00:00:00Z", "Shares": 7, "Symbol": "SAP"})
        self.assertEqual(json.loads(owner.get("/positions/held?symbol=SAP").text)["Shares"], -493)
        r = owner.get("/positions/held")
        self.assertEqual((r.status, r.text), (400, "symbol is required\n"))

    def test_oversells_are_capped_like_every_other_warning(self):
        owner = seeded_owner(self)
        rows = "".join(f"2024-02-{1 + i % 28:02d},sell,SAP,1,{100 + i},EUR,\n" for i in range(150))
        rep = report(owner.import_csv(HEAD + rows, dry_run=True))
        self.assertEqual(len(rep["Warnings"]), 100)
        self.assertEqual(rep["MoreWarnings"], 50)
        self.assertEqual(rep["Warnings"][0], {"Row": 2, "Message": "sells 1 of 0 held: opens a short of 1"})

    def test_a_split_counts_in_what_is_held(self):
        owner = seeded_owner(self)
        self.assertEqual(owner.json("POST", "/trade/add", trade("AAPL", 5, 100, code="USD")).status, 200)
        self.assertEqual(owner.json("POST", "/split/add", {"symbol": "AAPL", "date": "2024-06-10", "from": 1,
                                                            "to": 10}).status, 201)
        r = owner.import_csv(HEAD + "2024-07-01,sell,AAPL,50,10,USD,\n2024-07-02,sell,AAPL,1,10,USD,\n",
                             dry_run=True)
        self.assertEqual(report(r)["Warnings"], [{"Row": 3, "Message": "sells 1 of 0 held: opens a short of 1"}])
        self.assertEqual(json.loads(owner.get("/positions/held?symbol=AAPL&date=2024-06-10").text)["Shares"], 50)

    def test_dividends_without_holdings_count_and_are_named(self):
        owner = seeded_owner(self)
        self.assertEqual(owner.json("POST", "/trade/add", trade("SAP", 10, 100, date="2024-01-02T00:00:00Z")).status,
                         200)
        r = owner.import_csv(HEAD + "2024-05-01,dividend,AAPL,,,USD,12.5\n2024-05-02,dividend,SAP,,,EUR,3\n")
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(report(r)["Warnings"], [{"Row": 2, "Message": "no shares of AAPL held on 2024-05-01"}])
        v = summary(owner)
        aapl = [p for p in v["Positions"] if p["Symbol"] == "AAPL"][0]
        self.assertEqual((aapl["Shares"], aapl["Weight"], aapl["Dividends"]), (0, 0, 12.5))
        self.assertEqual(v["Missing"]["Prices"], None)
        # SAP's 3 EUR has no rate to the base currency, AAPL's counts.
        self.assertEqual(v["Totals"]["Dividends"], 12.5)

    def test_a_close_posted_afterwards_is_not_hidden_by_the_companys_price(self):
        owner = seeded_owner(self, env={"BASE_CURRENCY": "USD"})
        r = owner.json("POST", "/company/add", {"symbol": "MSFT", "shares_outstanding": 1, "price": 243.11,
                                                "currency_code": "USD"})
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(owner.json("POST", "/trade/add", trade("MSFT", 2, 200, code="USD")).status, 200)
        msft = lambda: [p for p in summary(owner)["Positions"] if p["Symbol"] == "MSFT"][0]
        self.assertEqual(msft()["Price"], 243.11)
        yesterday = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=1)).strftime(
            "%Y-%m-%dT00:00:00Z")
        r = owner.json("POST", "/price/add", {"symbol": "MSFT", "price": 250, "date": yesterday})
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual((msft()["Price"], msft()["MarketValue"]), (250, 500))


if __name__ == "__main__":
    unittest.main()
