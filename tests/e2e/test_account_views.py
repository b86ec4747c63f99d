"""The account filter of the dashboard fragments, the exports and the
console's record lists: `?account=NAME`, repeatable, every account when
absent."""

import csv
import datetime
import io
import json
import unittest
import urllib.parse

from harness import ServerTestCase

PLAIN = "text/plain; charset=utf-8"

# Every fragment of the dashboard that shows figures of the portfolio.
FRAGMENTS = [
    "/summary/fragment",
    "/positions/fragment",
    "/trade/fragment",
    "/trade/count",
    "/valuation/fragment",
    "/accounts/fragment",
    "/performance/fragment?range=all",
    "/performance/fragment?range=1Y",
    "/allocation/fragment",
    "/allocation/fragment?by=currency",
    "/dividend/calendar/fragment",
]

# Every file and list that takes the filter, with what tells its rows apart.
RECORDS = ["/export/trades.csv", "/export/dividends.csv", "/export/cash.csv", "/trade/records",
           "/dividend/records"]


def with_accounts(path, *names):
    query = urllib.parse.urlencode([("account", n) for n in names])
    return path + ("&" if "?" in path else "?") + query


class AccountFilter(ServerTestCase):
    server_env = {"BASE_CURRENCY": "EUR"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server

        def ok(path, body):
            r = s.request("POST", path, body=json.dumps(body), headers={"Content-Type": "application/json"})
            assert r.status in (200, 201), (path, body, r.status, r.text)

        # Dividends in the window the calendar shows: the months before this one.
        paid = (datetime.date.today().replace(day=1) - datetime.timedelta(days=20)).isoformat() + "T00:00:00Z"
        ok("/currency/add", {"code": "EUR", "name": "Euro"})
        for symbol in ("SAP", "BMW"):
            ok("/company/add", {"symbol": symbol, "shares_outstanding": 1000, "price": 0, "currency_code": "EUR"})
        ok("/account/add", {"name": "Broker", "currency": "EUR", "cash": True})
        ok("/account/add", {"name": "Empty", "currency": "EUR"})

        def trade(symbol, shares, price, date, type_=0, **extra):
            body = {"symbol": symbol, "shares": shares, "product": 0, "type": type_, "price": price,
                    "currency_code": "EUR", "date": date}
            body.update(extra)
            ok("/trade/add", body)

        ok("/cash/add", {"account": "Broker", "type": "deposit", "amount": 10000, "date": "2024-01-02T09:00:00Z"})
        trade("SAP", 50, 120, "2024-01-03T10:00:00Z", fee=5, account="Broker")
        trade("SAP", 10, 125, "2024-03-03T10:00:00Z", type_=1, account="Broker")
        trade("BMW", 7, 90, "2024-02-05T10:00:00Z")
        trade("SAP", 1, 130, paid, type_=2, account="Broker", tax_amount=20, net_value=110, payment_date=paid)
        trade("BMW", 1, 40, paid, type_=2, tax_amount=0, net_value=40, payment_date=paid)
        ok("/cash/add", {"account": "Broker", "type": "interest", "amount": 12.5, "date": "2024-06-30T00:00:00Z"})
        ok("/cash/add", {"account": "Main", "type": "deposit", "amount": 3, "date": "2024-06-30T00:00:00Z"})
        ok("/price/add", {"symbol": "SAP", "price": 150, "date": "2024-12-31T00:00:00Z"})
        ok("/price/add", {"symbol": "BMW", "price": 100, "date": "2024-12-31T00:00:00Z"})

    def get(self, path):
        return self.server.get(path)

    def same_as_unfiltered(self, path, *names):
        """The filtered reply against the plain one; a second pair when the
        first straddled a change of day, which moves the charts' windows."""
        for _ in range(2):
            plain, chosen = self.get(path), self.get(with_accounts(path, *names))
            if plain.body == chosen.body:
                break
        self.assertEqual((chosen.status, chosen.text), (plain.status, plain.text), path)

    def test_every_account_chosen_is_the_whole_portfolio(self):
        for path in FRAGMENTS + RECORDS:
            with self.subTest(path=path):
                self.same_as_unfiltered(path, "Main", "Broker", "Empty")

    def test_one_account_shows_only_its_own(self):
        cases = [
            # path, what Broker's reply holds, what it does not
            ("/positions/fragment", ["SAP", ">40<"], ["BMW"]),
            ("/trade/fragment", ["SAP", "SELL"], ["BMW"]),
            ("/valuation/fragment", ["SAP", "6000.00", "110.00"], ["BMW"]),
            ("/accounts/fragment", ["Broker", "5367.50", "11367.50"], ["Main", "Empty"]),
            ("/allocation/fragment", ["SAP"], ["BMW"]),
            ("/performance/fragment?range=all", ["range-btn"], ["no trades yet"]),
            ("/dividend/calendar/fragment", ["data-net=\"110.00\""], ["data-net=\"150.00\"", "data-net=\"40.00\""]),
        ]
        for path, present, absent in cases:
            with self.subTest(path=path):
                r = self.get(with_accounts(path, "Broker"))
                self.assertEqual(r.status, 200, r.text)
                for text in present:
                    self.assertIn(text, r.text)
                for text in absent:
                    self.assertNotIn(text, r.text)
        self.assertEqual(self.get(with_accounts("/trade/count", "Broker")).text, "2 trades")
        self.assertEqual(self.get(with_accounts("/trade/count", "Main")).text, "1 trade")
        self.assertEqual(self.get(with_accounts("/trade/count", "Main", "Broker")).text, "3 trades")
        cards = self.get(with_accounts("/summary/fragment", "Broker")).text
        self.assertEqual(card_values(cards), ["1", "40", "2", "1"])

    def test_returns_of_the_accounts_chosen(self):
        # Broker's returns count its cash flows, Main's its buys: the three
        # charts and their figures differ.
        for path in ("/performance/fragment?range=all", "/performance/fragment?range=1Y"):
            with self.subTest(path=path):
                replies = [self.get(path).text, self.get(with_accounts(path, "Broker")).text,
                           self.get(with_accounts(path, "Main")).text]
                self.assertEqual(len(set(replies)), 3, replies)
                self.assertIn('class="range-btn active" data-range="%s"' % path.split("=")[1], replies[1])

    def test_an_account_without_trades(self):
        for path, text in [("/trade/count", "0 trades"), ("/performance/fragment?range=all", "no trades yet"),
                           ("/allocation/fragment", "no trades yet"),
                           ("/positions/fragment", "no positions"), ("/trade/fragment", "no trades")]:
            with self.subTest(path=path):
                self.assertIn(text, self.get(with_accounts(path, "Empty")).text)
        self.assertEqual(card_values(self.get(with_accounts("/summary/fragment", "Empty")).text), ["0", "0", "0", "0"])

    def test_unknown_account_is_refused(self):
        for path in FRAGMENTS + RECORDS:
            for names in (["Nope"], ["Broker", "Nope"]):
                with self.subTest(path=path, names=names):
                    r = self.server.get(with_accounts(path, *names))
                    self.assertEqual((r.status, r.text), (400, 'account "Nope" not found\n'))
                    self.assertEqual(r.header("Content-Type"), PLAIN)

    def test_exports_by_account(self):
        def rows(path, *names):
            r = self.get(with_accounts(path, *names))
            self.assertEqual(r.status, 200, r.text)
            return [(row["symbol"], row["type"], row["account"]) for row in csv.DictReader(io.StringIO(r.text))]

        self.assertEqual(rows("/export/trades.csv", "Broker"),
                         [("SAP", "buy", "Broker"), ("SAP", "sell", "Broker")])
        self.assertEqual(rows("/export/trades.csv", "Main"), [("BMW", "buy", "Main")])
        self.assertEqual(rows("/export/trades.csv", "Empty"), [])
        self.assertEqual(rows("/export/dividends.csv", "Broker"), [("SAP", "dividend", "Broker")])
        self.assertEqual(rows("/export/dividends.csv", "Main"), [("BMW", "dividend", "Main")])
        self.assertEqual(rows("/export/cash.csv", "Broker"), [("", "deposit", "Broker"), ("", "interest", "Broker")])
        self.assertEqual(rows("/export/cash.csv", "Main"), [("", "deposit", "Main")])
        # The header stays when nothing is left.
        self.assertEqual(self.get(with_accounts("/export/dividends.csv", "Empty")).text.splitlines(),
                         ["date,type,symbol,amount,tax,taxrate,net,currency,product,account"])

    def test_record_lists_by_account(self):
        trades = json.loads(self.get(with_accounts("/trade/records", "Broker")).body)
        self.assertEqual([(t["Symbol"], t["Shares"]) for t in trades], [("SAP", 50), ("SAP", 10)])
        dividends = json.loads(self.get(with_accounts("/dividend/records", "Main")).body)
        self.assertEqual([d["Symbol"] for d in dividends], ["BMW"])

    def test_account_of_every_record(self):
        r = json.loads(self.get("/account/records").body)
        self.assertEqual(list(r), ["Trades", "Dividends"])
        self.assertEqual(r["Trades"], [{"ID": 1, "Account": "Broker"}, {"ID": 2, "Account": "Broker"},
                                       {"ID": 3, "Account": "Main"}])
        self.assertEqual([(d["ID"], d["Account"]) for d in r["Dividends"]], [(1, "Broker"), (2, "Main")])


def card_values(html):
    """The figures of the summary cards, in order."""
    values = []
    for part in html.split('<p class="card-value">')[1:]:
        values.append(part.split("</p>")[0])
    return values


if __name__ == "__main__":
    unittest.main()
