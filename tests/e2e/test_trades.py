"""Trade endpoints: recording buys, sells and dividends, the position rebuild
behind them, and the trade and position lists."""

import json
import os
import sqlite3
import threading
import unittest

from harness import TIMESTAMP, ServerTestCase

PLAIN = "text/plain; charset=utf-8"
PAST = "2024-05-01T12:00:00+02:00"


def trade(symbol="AAA", shares=10, price=5.0, type_=0, code="EUR", date=PAST, **extra):
    body = {"symbol": symbol, "shares": shares, "product": 0, "type": type_, "price": price,
            "currency_code": code, "date": date}
    body.update(extra)
    return body


def fold(trades):
    """Average-cost positions by symbol from a listed trade sequence:
    {symbol: (currency code, shares, cost basis)}."""
    held = {}
    for t in trades:
        code, shares, basis = held.get(t["Symbol"], ("", 0, 0.0))
        qty = t["Shares"] if t["Type"] == 0 else -t["Shares"]
        side = -1.0 if qty < 0 else 1.0
        if shares == 0 or (shares > 0) == (qty > 0):
            basis += side * t["Price"] * abs(qty)
        else:
            closed = min(abs(qty), abs(shares))
            basis = 0.0 if closed == abs(shares) else basis - basis * closed / abs(shares)
            if abs(qty) > closed:
                basis = side * t["Price"] * (abs(qty) - closed)
        held[t["Symbol"]] = (t["CurrencyCode"], shares + qty, basis)
    return held


class TradeCase(ServerTestCase):
    currencies = [("EUR", "Euro")]
    companies = []  # symbols, in the first currency

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server
        for code, name in cls.currencies:
            assert s.post_json("/currency/add", {"code": code, "name": name}).status == 201
        for symbol in cls.companies:
            r = s.post_json("/company/add", {"symbol": symbol, "shares_outstanding": 1000, "price": 1,
                                             "currency_code": cls.currencies[0][0]})
            assert r.status == 201, r.body

    def sql(self, statement, args=()):
        """Runs one statement on the server's database file beside the server."""
        db = sqlite3.connect(os.path.join(self.server.dir, "app.db"), timeout=10)
        try:
            rows = db.execute(statement, args).fetchall()
            db.commit()
            return rows
        finally:
            db.close()

    def assertError(self, reply, status, message):
        self.assertEqual((reply.status, reply.text), (status, message + "\n"))
        self.assertEqual(reply.header("Content-Type"), PLAIN)
        self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")

    def assertJson(self, reply, body):
        self.assertEqual(reply.status, 200, reply.body)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        self.assertEqual(reply.text, body)

    def listed(self, path):
        r = self.server.get(path)
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual(r.header("Content-Type"), "application/json")
        self.assertTrue(r.text.endswith("\n") and "\n" not in r.text[:-1])
        return json.loads(r.text) or []

    def positions(self):
        return {p["Symbol"]: p for p in self.listed("/positions/list")}


class Trades(TradeCase):
    currencies = [("EUR", "Euro"), ("usd", "US dollar")]
    companies = ["AAA", "aaa", "BBB"]

    def test_01_empty_lists_are_null(self):
        self.assertJson(self.server.get("/trade/list"), "null\n")
        self.assertJson(self.server.get("/positions/list"), "null\n")

    def test_02_rejected_requests_store_nothing(self):
        cases = [
            ("empty body", "", 400, "invalid json"),
            ("white space only", " \n", 400, "invalid json"),
            ("cut short", '{"symbol": "AAA"', 400, "invalid json"),
            ("array", "[1]", 400, "invalid json"),
            ("more than 8 decimal places", trade(shares=1.123456789), 400, "shares has more than 8 decimal places"),
            ("string for an integer", trade(type_="0"), 400, "invalid json"),
            ("time with an escape", json.dumps(trade()).replace("T12", "\\u005412"), 400, "invalid json"),
            ("empty symbol", trade(symbol=""), 400, "failed to validate trade: empty Symbol string"),
            ("no shares", trade(shares=0), 400, "failed to validate trade: shares must be a positive integer"),
            ("bond product", trade(product=4), 400, "failed to validate trade: product must be between 0 and 3"),
            ("no price", trade(price=0), 400, "failed to validate trade: price must be a positive number"),
            ("no currency", trade(code=""), 400, "failed to validate trade: currency is required"),
            ("no date", trade(date=None), 400, "failed to validate trade: date is required"),
            ("future date", trade(date="2999-01-01T00:00:00Z"), 400,
             "failed to validate trade: date cannot be in the future"),
            ("unknown currency", trade(code="eur"), 500, 'failed to find currency: currency with code "eur" not found'),
            ("type 7", trade(type_=7), 400, "unknown trade type: 7"),
            ("type -1", trade(type_=-1), 400, "unknown trade type: -1"),
            ("type 7, empty symbol: validation first", trade(type_=7, symbol=""), 400,
             "failed to validate trade: empty Symbol string"),
            ("type 7, unknown currency: lookup before type", trade(type_=7, code="XXX"), 500,
             'failed to find currency: currency with code "XXX" not found'),
            ("dividend without shares", trade(type_=2, shares=None), 400,
             "failed to validate trade: shares must be a positive integer"),
            ("dividend of an unknown currency", trade(type_=2, code="GBP"), 500,
             'failed to find currency: currency with code "GBP" not found'),
        ]
        for name, body, status, message in cases:
            with self.subTest(name):
                self.assertError(self.server.post_json("/trade/add", body), status, message)
        self.assertEqual(self.sql("SELECT (SELECT count(*) FROM trades), (SELECT count(*) FROM dividends)"),
                         [(0, 0)])
        self.assertJson(self.server.get("/positions/list"), "null\n")

    def test_03_buys_and_sells_rebuild_positions(self):
        s = self.server
        steps = [
            (trade("AAA", 10, 5.0), {"AAA": ("EUR", 10, 50.0)}),
            (trade("AAA", 5, 7.0, code="usd", date="2024-05-01T10:00:00.5Z"), {"AAA": ("usd", 15, 85.0)}),
            (trade("aaa", 4, 2.5, type_=1), {"AAA": ("usd", 15, 85.0), "aaa": ("EUR", -4, -10.0)}),
            # Back-dated to before every other trade, so it is folded first: it
            # opens a short of 6, which the 10 @5 covers, leaving 4 @5 and 5 @7;
            # the currency is that of the latest-dated trade.
            (trade("AAA", 6, 9.0, type_=1, date="2023-12-31T23:59:59-05:30"),
             {"AAA": ("usd", 9, 55.0), "aaa": ("EUR", -4, -10.0)}),
        ]
        for body, want in steps:
            with self.subTest(body=body):
                self.assertJson(s.post_json("/trade/add", body), '{"position_update":true,"success":true}\n')
                got = self.positions()
                self.assertEqual({k: (p["CurrencyCode"], p["Shares"], p["CostBasis"]) for k, p in got.items()},
                                 want)
                for p in got.values():
                    # Ids resolved from the symbol's company and the code's currency.
                    company = self.sql("SELECT id FROM companies WHERE symbol = ?", (p["Symbol"],))[0][0]
                    currency = self.sql("SELECT id FROM currencies WHERE code = ?", (p["CurrencyCode"],))[0][0]
                    self.assertEqual((p["CompanyID"], p["CurrencyID"], p["Weight"]), (company, currency, 0))

        listed = self.listed("/trade/list")
        self.assertEqual([(t["Symbol"], t["CurrencyCode"], t["Shares"], t["Product"], t["Type"], t["Price"], t["Date"])
                          for t in listed],
                         [("AAA", "EUR", 10, 0, 0, 5, "2024-05-01T12:00:00+02:00"),
                          ("AAA", "usd", 5, 0, 0, 7, "2024-05-01T10:00:00.5Z"),
                          ("aaa", "EUR", 4, 0, 1, 2.5, "2024-05-01T12:00:00+02:00"),
                          ("AAA", "EUR", 6, 0, 1, 9, "2023-12-31T23:59:59-05:30")])
        self.assertEqual(list(listed[0]), ["Symbol", "CurrencyCode", "Shares", "Product", "Type", "Price", "Date"])
        self.assertEqual(list(self.listed("/positions/list")[0]),
                         ["CompanyID", "Symbol", "CurrencyCode", "CurrencyID", "Weight", "CostBasis", "Shares"])

    def test_04_dividend_is_stored_without_a_rebuild(self):
        s = self.server
        # A rebuild would write the weight back to 0.
        self.sql("UPDATE position SET weight = 0.25")
        before = s.get("/positions/list").text
        body = trade("BBB", 3, 1.5, type_=2, code="usd", tax_amount=0.25, tax_rate=0.15, net_value=1.25,
                     payment_date="2024-06-01T09:30:00+02:00")
        self.assertJson(s.post_json("/trade/add", body), '{"success":true}\n')
        self.assertEqual(s.get("/positions/list").text, before)
        self.assertIn('"Weight":0.25', before)
        self.assertEqual(self.sql("SELECT symbol, currency_code, product, value, tax_amount, tax_rate, net_value, "
                                  "payment_date FROM dividends"),
                         [("BBB", "usd", 0, 1.5, 0.25, 0.15, 1.25, "2024-06-01 09:30:00+02:00")])
        self.assertNotIn("BBB", {t["Symbol"] for t in self.listed("/trade/list")})


class RebuildFailures(TradeCase):
    companies = ["AAA"]

    def test_01_symbol_without_company_is_skipped_and_the_others_are_rebuilt(self):
        s = self.server
        self.assertJson(s.post_json("/trade/add", trade("AAA", 2, 3.0)), '{"position_update":true,"success":true}\n')
        before = s.get("/positions/list").text
        mark = len(s.stderr_text())
        self.assertJson(s.post_json("/trade/add", trade("NOPE", 1, 1.0)), '{"position_update":false,"success":true}\n')
        self.assertEqual([t["Symbol"] for t in self.listed("/trade/list")], ["AAA", "NOPE"])
        self.assertEqual(s.get("/positions/list").text, before)
        self.assertRegex(s.stderr_text()[mark:], TIMESTAMP + 'Positions skipped, no company with symbol "NOPE"\n')
        # Later rebuilds still store every position that has a company, and
        # still say they skipped one.
        self.assertJson(s.post_json("/trade/add", trade("AAA", 1, 3.0)), '{"position_update":false,"success":true}\n')
        self.assertEqual(len(self.listed("/trade/list")), 3)
        self.assertEqual({p["Symbol"]: (p["Shares"], p["CostBasis"]) for p in self.listed("/positions/list")},
                         {"AAA": (3, 9.0)})
        # Adding the missing company rebuilds at once.
        r = s.post_json("/company/add", {"symbol": "NOPE", "shares_outstanding": 10, "price": 1.0,
                                         "currency_code": "EUR"})
        self.assertEqual(r.status, 201)
        self.assertEqual({p["Symbol"]: (p["Shares"], p["CostBasis"]) for p in self.listed("/positions/list")},
                         {"AAA": (3, 9.0), "NOPE": (1, 1.0)})
        self.assertJson(s.post_json("/trade/add", trade("AAA", 1, 3.0)), '{"position_update":true,"success":true}\n')

    def test_02_unreadable_trades_leave_positions_and_say_so_on_stdout(self):
        s = self.server
        before = s.get("/positions/list").text
        # Trades go on being stored (through the view's trigger) while every
        # read of the price column fails in the engine.
        for statement in [
            "ALTER TABLE trades RENAME TO trades_kept",
            "CREATE VIEW trades AS SELECT id, symbol, currency_code, shares, product, type, "
            "abs(-9223372036854775808) AS price, traded_at FROM trades_kept",
            "CREATE TRIGGER keep_trades INSTEAD OF INSERT ON trades BEGIN "
            "INSERT INTO trades_kept (symbol, currency_code, shares, product, type, price, traded_at) "
            "VALUES (NEW.symbol, NEW.currency_code, NEW.shares, NEW.product, NEW.type, NEW.price, NEW.traded_at); END",
        ]:
            self.sql(statement)
        try:
            r = s.get("/trade/list")
            self.assertEqual((r.status, r.text), (500, "failed to fetch trades: integer overflow\n"))
            self.assertEqual(r.header("Content-Type"), PLAIN)
            mark = len(s.stdout_text())
            self.assertJson(s.post_json("/trade/add", trade("AAA", 1, 3.0)),
                            '{"position_update":false,"success":true}\n')
            self.assertEqual(s.stdout_text()[mark:], "Failed to get the trades from db: integer overflow")
            self.assertEqual(s.get("/positions/list").text, before)
        finally:
            self.sql("DROP VIEW trades")
            self.sql("ALTER TABLE trades_kept RENAME TO trades")
            self.sql("DELETE FROM trades WHERE rowid = (SELECT max(rowid) FROM trades)")


class StoreFailures(TradeCase):
    companies = ["AAA"]

    def fault(self, setup, undo):
        self.sql(setup)
        self.addCleanup(self.sql, undo)

    def test_inserts_refused_by_the_engine(self):
        cases = [
            ("trades", trade("AAA"), "failed to insert trade: trades closed"),
            ("dividends", trade("AAA", type_=2, payment_date=PAST), "failed to insert dividend: dividends closed"),
        ]
        for table, body, message in cases:
            with self.subTest(table):
                self.fault(f"CREATE TRIGGER no_{table} BEFORE INSERT ON {table} "
                           f"BEGIN SELECT RAISE(ABORT, '{table} closed'); END",
                           f"DROP TRIGGER no_{table}")
                self.assertError(self.server.post_json("/trade/add", body), 500, message)
                self.assertEqual(self.sql(f"SELECT count(*) FROM {table}"), [(0,)])

    def test_lists_that_cannot_be_read_or_encoded(self):
        cases = [
            ("/positions/list", "ALTER TABLE position RENAME TO position_away",
             "ALTER TABLE position_away RENAME TO position", "failed to fetch postiton: no such table: position"),
            ("/trade/list", "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                            "VALUES ('AAA', 'EUR', 1, 0, 0, 9e999, '2024-01-01 00:00:00+00:00')",
             "DELETE FROM trades", "failed to encode trades: "),
            ("/positions/list", "INSERT INTO position (company_id, symbol, currency_id, currency_code, shares, "
                                "weight, cost_basis) VALUES (1, 'AAA', 1, 'EUR', 1, 0, -9e999)",
             "DELETE FROM position", "failed to encode positions: "),
        ]
        for path, setup, undo, message in cases:
            with self.subTest(message):
                self.sql(setup)
                try:
                    r = self.server.get(path)
                    self.assertEqual(r.status, 500)
                    self.assertTrue(r.text.startswith(message) and r.text.endswith("\n"), r.text)
                    self.assertEqual(r.header("Content-Type"), PLAIN)
                    self.assertEqual(r.header("X-Content-Type-Options"), "nosniff")
                finally:
                    self.sql(undo)
                self.assertJson(self.server.get(path), "null\n")


class Concurrency(TradeCase):
    currencies = [("EUR", "Euro"), ("USD", "US dollar")]
    companies = ["S0", "S1", "S2", "S3", "S4"]
    # Each client posts its 50 trades in bursts that all clients start
    # together; the positions are checked after every burst, since a stale
    # rebuild shows only when it happens to write last.
    clients, bursts, per_burst = 16, 5, 10

    def assertPositionsFoldStored(self, count):
        stored = self.listed("/trade/list")
        self.assertEqual(len(stored), count)
        want = fold(stored)
        got = self.positions()
        self.assertEqual(sorted(got), sorted(want))
        for symbol, (code, shares, basis) in want.items():
            with self.subTest(trades=count, symbol=symbol):
                p = got[symbol]
                self.assertEqual((p["CurrencyCode"], p["Shares"]), (code, shares))
                self.assertAlmostEqual(p["CostBasis"], basis, places=6)

    def test_concurrent_trades_end_in_the_fold_of_the_stored_list(self):
        s = self.server
        replies = []
        lock = threading.Lock()
        for burst in range(self.bursts):
            start = threading.Barrier(self.clients)

            def client(n):
                start.wait()
                for i in range(self.per_burst):
                    k = (burst * self.clients + n) * self.per_burst + i
                    body = trade(f"S{k % 5}", 1 + k % 7, 1.0 + (k % 13) / 4, type_=(k // 5) % 3 % 2,
                                 code=("EUR", "USD")[k % 2])
                    r = s.post_json("/trade/add", body)
                    with lock:
                        replies.append((r.status, r.text))

            threads = [threading.Thread(target=client, args=(n,)) for n in range(self.clients)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertPositionsFoldStored((burst + 1) * self.clients * self.per_burst)

        self.assertEqual(len(replies), self.clients * self.bursts * self.per_burst)
        self.assertEqual(set(replies), {(200, '{"position_update":true,"success":true}\n')})


if __name__ == "__main__":
    unittest.main()
