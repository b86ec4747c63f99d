"""Dated prices, exchange rates, fees, dividends read back, and the
valuation in one base currency: the routes, their error texts, the worked
examples, the settings and the migration of an older database."""

import datetime
import json
import os
import re
import shutil
import sqlite3
import tempfile
import unittest

from harness import DEFAULT_ENV, TIMESTAMP, Server, ServerTestCase, run_once

PLAIN = "text/plain; charset=utf-8"


def ago(days):
    t = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=days)
    return t.replace(microsecond=0).strftime("%Y-%m-%dT%H:%M:%SZ")


def trade(symbol, shares, price, type_=0, code="USD", date=None, **extra):
    body = {"symbol": symbol, "shares": shares, "product": 0, "type": type_, "price": price,
            "currency_code": code, "date": date or ago(30)}
    body.update(extra)
    return body


class ValuationCase(ServerTestCase):
    currencies = [("USD", "US Dollar"), ("EUR", "Euro"), ("DKK", "Danish Krone")]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for code, name in cls.currencies:
            assert cls.server.post_json("/currency/add", {"code": code, "name": name}).status == 201

    def sql(self, statement, args=()):
        db = sqlite3.connect(os.path.join(self.server.dir, "app.db"), timeout=10)
        try:
            with db:
                return db.execute(statement, args).fetchall()
        finally:
            db.close()

    def company(self, symbol, price, code="USD"):
        r = self.server.post_json("/company/add", {"symbol": symbol, "shares_outstanding": 1000, "price": price,
                                                   "currency_code": code})
        self.assertEqual(r.status, 201, r.text)

    def add(self, body):
        r = self.server.post_json("/trade/add", body)
        self.assertEqual(r.status, 200, r.text)
        return r

    def assertError(self, r, status, message):
        self.assertEqual((r.status, r.text), (status, message + "\n"))
        self.assertEqual(r.header("Content-Type"), PLAIN)

    def getJson(self, path):
        r = self.server.get(path)
        self.assertEqual(r.status, 200, r.text)
        self.assertEqual(r.header("Content-Type"), "application/json")
        return json.loads(r.text)

    def assertMoney(self, got, want, what=""):
        self.assertIsNotNone(got, what)
        self.assertLessEqual(abs(got - want), 1e-9 * max(1.0, abs(want)), f"{what}: {got} != {want}")

    def position(self, summary, symbol):
        return next(p for p in summary["Positions"] if p["Symbol"] == symbol)


class PricesAndRates(ValuationCase):
    def test_01_price_errors(self):
        self.company("AAPL", 190)
        cases = [
            ("not json", "{", 400, "invalid json"),
            ("string price", {"symbol": "AAPL", "price": "1"}, 400, "invalid json"),
            ("no symbol", {"price": 1}, 400, "symbol is required"),
            ("no price", {"symbol": "AAPL"}, 400, "price must be a positive number"),
            ("negative price", {"symbol": "AAPL", "price": -1}, 400, "price must be a positive number"),
            ("too large for a double", '{"symbol":"AAPL","price":1e400}', 400, "invalid json"),
            ("unknown company", {"symbol": "MSFT", "price": 1}, 400, 'company with symbol "MSFT" not found'),
            ("price too large", {"symbol": "AAPL", "price": 1e12}, 400, "price is out of range"),
            ("symbol too long", {"symbol": "A" * 257, "price": 1}, 400, "symbol is too long"),
        ]
        before = self.sql("SELECT count(*) FROM prices")
        for name, body, status, message in cases:
            with self.subTest(name):
                self.assertError(self.server.post_json("/price/add", body), status, message)
        self.assertEqual(self.sql("SELECT count(*) FROM prices"), before)

    def test_02_prices_replace_by_instant_and_the_latest_sets_the_company_price(self):
        s = self.server
        r = s.post_json("/price/add", {"SYMBOL": "AAPL", "price": 150, "date": "2024-05-01T12:00:00Z"})
        self.assertEqual(r.status, 201)
        first = json.loads(r.text)["id"]
        self.assertEqual(r.text, '{"id":%d}\n' % first)
        # The company's price stays at the later price recorded when it was added.
        self.assertEqual(self.sql("SELECT price FROM companies WHERE symbol = 'AAPL'"), [(190.0,)])
        same = s.post_json("/price/add", {"symbol": "AAPL", "price": 151, "date": "2024-05-01T14:00:00+02:00"})
        self.assertEqual((same.status, json.loads(same.text)["id"]), (201, first))
        r = s.post_json("/price/add", {"symbol": "AAPL", "price": 200})
        self.assertEqual(r.status, 201)
        self.assertEqual(self.sql("SELECT price FROM companies WHERE symbol = 'AAPL'"), [(200.0,)])
        self.assertIn("200.00", s.get("/company/fragment").text)
        listed = self.getJson("/price/list?symbol=AAPL")
        self.assertEqual([(p["Symbol"], p["Price"]) for p in listed], [("AAPL", 151), ("AAPL", 190), ("AAPL", 200)])
        self.assertEqual(list(listed[0]), ["Symbol", "Price", "Date"])
        self.assertEqual(listed[0]["Date"], "2024-05-01T12:00:00Z")
        self.assertEqual(s.get("/price/list?symbol=NONE").text, "null\n")
        self.assertEqual(len(self.getJson("/price/list")), 3)

    def test_03_rate_errors(self):
        cases = [
            ("not json", "[", 400, "invalid json"),
            ("no code", {"rate": 1}, 400, "code is required"),
            ("no rate", {"code": "EUR"}, 400, "rate must be a positive number"),
            ("zero rate", {"code": "EUR", "rate": 0}, 400, "rate must be a positive number"),
            ("base currency", {"code": "USD", "rate": 2}, 400, "the base currency has rate 1"),
            ("unknown currency", {"code": "GBP", "rate": 1.2}, 400, 'currency with code "GBP" not found'),
            ("rate too large", {"code": "EUR", "rate": 2e12}, 400, "rate is out of range"),
            ("code too long", {"code": "E" * 300, "rate": 1}, 400, "code is too long"),
        ]
        for name, body, status, message in cases:
            with self.subTest(name):
                self.assertError(self.server.post_json("/rate/add", body), status, message)
        self.assertEqual(self.sql("SELECT count(*) FROM rates"), [(0,)])
        self.assertEqual(self.server.get("/rate/list").text, "null\n")

    def test_04_rates_list_by_code_then_date(self):
        s = self.server
        for body in [{"code": "EUR", "rate": 1.1, "date": "2024-02-01T00:00:00Z"},
                     {"code": "DKK", "rate": 0.15, "date": "2024-03-01T00:00:00Z"},
                     {"code": "EUR", "rate": 1.05, "date": "2024-01-01T00:00:00Z"}]:
            self.assertEqual(s.post_json("/rate/add", body).status, 201)
        r = s.post_json("/rate/add", {"code": "EUR", "rate": 1.2, "date": "2024-02-01T01:00:00+01:00"})
        self.assertEqual(r.text, '{"id":1}\n')
        self.assertEqual(s.get("/rate/list").text,
                         '[{"Code":"DKK","Rate":0.15,"Date":"2024-03-01T00:00:00Z"},'
                         '{"Code":"EUR","Rate":1.05,"Date":"2024-01-01T00:00:00Z"},'
                         '{"Code":"EUR","Rate":1.2,"Date":"2024-02-01T00:00:00Z"}]\n')


class FeesAndDividends(ValuationCase):
    def test_01_fee_is_stored_beside_the_trade(self):
        s = self.server
        self.company("AAPL", 190)
        for name, fee in [("negative", -1), ("string", "1"), ("too large", "1e400")]:
            with self.subTest(name):
                body = json.dumps(trade("AAPL", 1, 1.0)).replace("}", ', "fee": %s}' % (
                    json.dumps(fee) if name != "too large" else fee))
                self.assertError(s.post_json("/trade/add", body), 400, "fee must not be negative")
        self.assertError(s.post_json("/trade/add", trade("AAPL", 1, 1.0, fee=1e13)), 400, "fee is out of range")
        self.assertEqual(self.sql("SELECT count(*) FROM trades"), [(0,)])
        r = self.add(trade("AAPL", 10, 150, fee=1.5, date="2024-01-02T10:00:00Z"))
        self.assertEqual(r.text, '{"position_update":true,"success":true}\n')
        self.add(trade("AAPL", 5, 170, date="2024-01-03T10:00:00Z"))
        self.add(trade("AAPL", 1, 170, fee=0, date="2024-01-04T10:00:00Z"))
        self.assertEqual(self.sql("SELECT trade_id, fee FROM trade_fees"), [(1, 1.5)])
        # The trade list is exactly what it was without fees.
        self.assertEqual(s.get("/trade/list").text,
                         '[{"Symbol":"AAPL","CurrencyCode":"USD","Shares":10,"Product":0,"Type":0,"Price":150,'
                         '"Date":"2024-01-02T10:00:00Z"},'
                         '{"Symbol":"AAPL","CurrencyCode":"USD","Shares":5,"Product":0,"Type":0,"Price":170,'
                         '"Date":"2024-01-03T10:00:00Z"},'
                         '{"Symbol":"AAPL","CurrencyCode":"USD","Shares":1,"Product":0,"Type":0,"Price":170,'
                         '"Date":"2024-01-04T10:00:00Z"}]\n')

    def test_02_dividends_read_back_by_payment_date(self):
        s = self.server
        self.assertEqual(s.get("/dividend/list").text, "null\n")
        for symbol, paid in [("LATE", "2024-06-01T09:30:00+02:00"), ("EARLY", "2024-06-01T07:00:00Z")]:
            body = trade(symbol, 1, 2.0, type_=2, tax_amount=0.5, tax_rate=0.25, net_value=1.5, payment_date=paid)
            self.assertEqual(s.post_json("/trade/add", body).text, '{"success":true}\n')
        self.assertEqual(s.get("/dividend/list").text,
                         '[{"Symbol":"EARLY","CurrencyCode":"USD","Value":2,"TaxAmount":0.5,"NetValue":1.5,'
                         '"PaymentDate":"2024-06-01T07:00:00Z"},'
                         '{"Symbol":"LATE","CurrencyCode":"USD","Value":2,"TaxAmount":0.5,"NetValue":1.5,'
                         '"PaymentDate":"2024-06-01T09:30:00+02:00"}]\n')


class ExampleOne(ValuationCase):
    """Buy 10 @150 fee 1, buy 5 @170 fee 1, sell 6 @190 fee 1, company price 190."""

    def test_example_one_both_methods(self):
        s = self.server
        self.company("AAPL", 190)
        self.add(trade("AAPL", 10, 150, fee=1, date=ago(60)))
        self.add(trade("AAPL", 5, 170, fee=1, date=ago(40)))
        self.add(trade("AAPL", 6, 190, type_=1, fee=1, date=ago(20)))
        for method, realized, basis, unrealized in [("average", 198.20, 1411.20, 298.80),
                                                    ("fifo", 238.40, 1451.40, 258.60)]:
            with self.subTest(method):
                v = self.getJson("/portfolio/summary?method=" + method)
                self.assertEqual((v["BaseCurrency"], v["Method"]), ("USD", method))
                self.assertEqual(list(v), ["BaseCurrency", "Method", "Date", "Positions", "Totals", "Missing"])
                p = v["Positions"][0]
                self.assertEqual(list(p), ["Symbol", "CurrencyCode", "Shares", "AverageCost", "CostBasis", "Price",
                                           "PriceDate", "MarketValue", "UnrealizedGain", "UnrealizedGainPercent",
                                           "RealizedGain", "Dividends", "Fees", "Rate", "CostBasisBase",
                                           "MarketValueBase", "UnrealizedGainBase", "RealizedGainBase",
                                           "DividendsBase", "Weight"])
                self.assertEqual(p["Shares"], 9)
                self.assertMoney(p["RealizedGain"], realized, "realized")
                self.assertMoney(p["CostBasis"], basis, "cost basis")
                self.assertMoney(p["UnrealizedGain"], unrealized, "unrealized")
                self.assertMoney(p["Fees"], 3, "fees")
                self.assertMoney(v["Totals"]["TotalReturn"], 497.00, "total return")
                self.assertEqual(list(v["Totals"]), ["CostBasis", "MarketValue", "UnrealizedGain", "RealizedGain",
                                                     "Dividends", "Fees", "TotalReturn"])
                self.assertEqual(v["Missing"], {"Prices": None, "Rates": None})
                sales = self.getJson("/portfolio/realized?method=" + method)
                self.assertEqual(len(sales), 1)
                self.assertEqual(list(sales[0]), ["Symbol", "CurrencyCode", "Date", "Shares", "Proceeds", "Cost",
                                                  "Fees", "Gain", "GainBase", "HoldingDays"])
                self.assertMoney(sales[0]["Gain"], realized, "sale gain")
                self.assertMoney(sales[0]["Proceeds"], 1139, "proceeds")
                if method == "fifo":
                    self.assertMoney(sales[0]["HoldingDays"], 40, "holding days")
                else:
                    self.assertIsNone(sales[0]["HoldingDays"])
        # The default method is the setting's (average).
        self.assertEqual(self.getJson("/portfolio/summary")["Method"], "average")
        # Valued before the sale: 15 shares, the last trade's price, no sales.
        v = self.getJson("/portfolio/summary?date=" + ago(30).replace("Z", "+00:00"))
        self.assertEqual(v["Positions"][0]["Shares"], 15)
        self.assertEqual(v["Positions"][0]["Price"], 170)
        year = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=20)
        self.assertEqual(len(self.getJson("/portfolio/realized?year=%d" % year.year)), 1)
        self.assertEqual(s.get("/portfolio/realized?year=1999").text, "null\n")

    def test_query_errors(self):
        s = self.server
        cases = [
            ("/portfolio/summary?method=lifo", 'unknown method "lifo": want "average" or "fifo"'),
            ("/portfolio/realized?method=AVERAGE", 'unknown method "AVERAGE": want "average" or "fifo"'),
            ("/portfolio/summary?date=2024-13-01",
             'date must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, such as '
             '2024-05-01, not "2024-13-01"'),
            ("/portfolio/realized?year=24", 'year must be a four-digit year, not "24"'),
            ("/portfolio/realized?year=abcd", 'year must be a four-digit year, not "abcd"'),
        ]
        for path, message in cases:
            with self.subTest(path):
                self.assertError(s.get(path), 400, message)
        # A plain date is midnight UTC, as for the performance route.
        self.assertEqual(self.getJson("/portfolio/summary?date=2024-01-01")["Date"], "2024-01-01T00:00:00Z")


class ExampleTwo(ValuationCase):
    """Base EUR; SAP in EUR, AAPL in USD at three rates."""

    server_env = {"BASE_CURRENCY": "EUR"}

    def test_example_two(self):
        s = self.server
        self.company("SAP", 180, "EUR")
        self.company("AAPL", 190, "USD")
        d1, d2 = ago(100), ago(80)
        for code, rate, date in [("USD", 0.95, d1), ("USD", 0.90, d2), ("USD", 0.92, None)]:
            body = {"code": code, "rate": rate}
            if date:
                body["date"] = date
            self.assertEqual(s.post_json("/rate/add", body).status, 201)
        self.assertError(s.post_json("/rate/add", {"code": "EUR", "rate": 1}), 400, "the base currency has rate 1")
        self.add(trade("SAP", 20, 120, code="EUR", date=ago(365)))
        self.add(trade("AAPL", 10, 150, date=d1))
        self.add(trade("AAPL", 5, 170, date=d2))
        self.add(trade("AAPL", 6, 190, type_=1, date=ago(10)))
        v = self.getJson("/portfolio/summary")
        self.assertEqual(v["BaseCurrency"], "EUR")
        aapl, sap = self.position(v, "AAPL"), self.position(v, "SAP")
        self.assertEqual([p["Symbol"] for p in v["Positions"]], ["AAPL", "SAP"])
        self.assertMoney(aapl["MarketValueBase"], 1573.20, "AAPL market value")
        self.assertMoney(aapl["CostBasisBase"], 1314.00, "AAPL cost basis")
        self.assertMoney(aapl["UnrealizedGainBase"], 259.20, "AAPL unrealized")
        self.assertMoney(v["Totals"]["MarketValue"], 5173.20, "total market value")
        self.assertEqual(round(sap["Weight"], 2), 69.59)
        self.assertEqual(round(aapl["Weight"], 2), 30.41)
        self.assertMoney(sap["Weight"] + aapl["Weight"], 100, "weights")
        self.assertEqual(sap["Rate"], 1)


class ExampleThree(ValuationCase):
    """A back-dated buy counts by its date, in the valuation and the stored positions."""

    def test_example_three(self):
        self.company("ACME", 100)
        year = datetime.datetime.now(datetime.timezone.utc).year - 1
        self.add(trade("ACME", 10, 100, date="%d-01-15T12:00:00Z" % year))
        self.add(trade("ACME", 5, 150, type_=1, date="%d-06-15T12:00:00Z" % year))
        self.add(trade("ACME", 10, 200, date="%d-12-15T12:00:00Z" % (year - 1)))
        p = self.getJson("/portfolio/summary")["Positions"][0]
        self.assertEqual(p["Shares"], 15)
        self.assertMoney(p["CostBasis"], 2250.00, "valuation cost basis")
        stored = self.getJson("/positions/list")
        self.assertEqual([(q["Symbol"], q["Shares"]) for q in stored], [("ACME", 15)])
        self.assertMoney(stored[0]["CostBasis"], 2250.00, "stored cost basis")


class MissingRates(ValuationCase):
    def test_currency_without_rate_is_named_and_left_out(self):
        self.company("NOVO", 600, "DKK")
        self.company("AAPL", 190)
        self.add(trade("NOVO", 2, 500, code="DKK"))
        self.add(trade("AAPL", 1, 150))
        v = self.getJson("/portfolio/summary")
        self.assertEqual(v["Missing"], {"Prices": None, "Rates": ["DKK"]})
        novo = self.position(v, "NOVO")
        self.assertEqual(novo["MarketValue"], 1200)
        for key in ["Rate", "CostBasisBase", "MarketValueBase", "UnrealizedGainBase", "Weight"]:
            self.assertIsNone(novo[key], key)
        self.assertEqual(v["Totals"]["MarketValue"], 190)
        self.assertEqual(self.position(v, "AAPL")["Weight"], 100)
        fragment = self.server.get("/valuation/fragment").text
        self.assertIn('<p class="valuation-missing">missing: no exchange rate for DKK (left out of the totals)</p>',
                      fragment)
        # Open positions by market value, the unknown one last.
        self.assertLess(fragment.index('<span class="ticker">AAPL</span>'),
                        fragment.index('<span class="ticker">NOVO</span>'))


class Settings(unittest.TestCase):
    def test_bad_cost_method_ends_start_up(self):
        status, out, err = run_once(env={"COST_METHOD": "lifo"})
        self.assertEqual(status, 1, err)
        self.assertRegex(err, "^" + TIMESTAMP + re.escape('Invalid COST_METHOD:"lifo" is not "average" or "fifo"')
                         + "\n$")

    def test_cost_method_setting_is_the_default_method(self):
        with Server(env={"COST_METHOD": "fifo"}) as s:
            self.assertEqual(json.loads(s.get("/portfolio/summary").text)["Method"], "fifo")
            self.assertEqual(json.loads(s.get("/portfolio/summary").text)["Positions"], None)
            fragment = s.get("/valuation/fragment")
            self.assertEqual((fragment.status, fragment.header("Content-Type")), (200, PLAIN))
            self.assertIn('<tr class="state-row"><td colspan="7">no open positions</td></tr>', fragment.text)
            self.assertEqual(fragment.text.count('<p class="card-value">\u2014</p>'), 4)
            self.assertNotIn("missing:", fragment.text)


class Migration(unittest.TestCase):
    def test_older_database_keeps_its_rows_and_a_second_start_changes_nothing(self):
        d = tempfile.mkdtemp(prefix="portfolio-e2e-")
        self.addCleanup(shutil.rmtree, d, True)
        # What the first release left: the schema alone (made by starting and
        # undoing the migration), with rows.
        with Server(workdir=d):
            pass
        db = sqlite3.connect(os.path.join(d, "app.db"))
        with db:
            for statement in ["DROP TABLE prices", "DROP TABLE rates", "DROP TABLE trade_fees",
                              "PRAGMA user_version = 0",
                              "INSERT INTO currencies (code, name) VALUES ('USD', 'US Dollar')",
                              "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) "
                              "VALUES ('AAPL', 10, 190, 1)",
                              "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                              "VALUES ('AAPL', 'USD', 10, 0, 0, 150, '2024-01-02 10:00:00+00:00')"]:
                db.execute(statement)
        tables = ["currencies", "companies", "trades", "dividends", "position"]
        before = {t: db.execute("SELECT * FROM %s" % t).fetchall() for t in tables}
        db.close()
        with Server(workdir=d) as s:
            v = json.loads(s.get("/portfolio/summary").text)
            self.assertEqual(v["Positions"][0]["Price"], 190)
        db = sqlite3.connect(os.path.join(d, "app.db"))
        after = {t: db.execute("SELECT * FROM %s" % t).fetchall() for t in tables}
        self.assertEqual(after, before)
        # Migrated (the number itself grows with each migration).
        self.assertGreaterEqual(db.execute("PRAGMA user_version").fetchone()[0], 1)
        migrated = db.execute("SELECT * FROM prices").fetchall()
        self.assertEqual([(r[1], r[2]) for r in migrated], [("AAPL", 190.0)])
        db.close()
        with Server(workdir=d):
            pass
        db = sqlite3.connect(os.path.join(d, "app.db"))
        self.assertEqual(db.execute("SELECT * FROM prices").fetchall(), migrated)
        self.assertEqual({t: db.execute("SELECT * FROM %s" % t).fetchall() for t in tables}, before)
        db.close()


if __name__ == "__main__":
    unittest.main()
