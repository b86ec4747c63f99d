"""Accounts and cash over the real server: the account and cash routes,
the account option of the trade routes, figures by account, and an older
database opened by this build."""

import json
import os
import shutil
import sqlite3
import tempfile
import unittest
import urllib.parse

from harness import Server, ServerTestCase

PLAIN = "text/plain; charset=utf-8"


def trade(symbol, shares, price, date, type_=0, code="EUR", **extra):
    body = {"symbol": symbol, "shares": shares, "product": 0, "type": type_, "price": price,
            "currency_code": code, "date": date}
    body.update(extra)
    return body


class Case(ServerTestCase):
    server_env = {"BASE_CURRENCY": "EUR"}

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body)
        return self.server.request(method, path, body=data, headers={"Content-Type": "application/json"})

    def ok(self, method, path, body=None, status=(200, 201)):
        r = self.call(method, path, body)
        self.assertIn(r.status, status, f"{method} {path} {body}: {r.status} {r.text}")
        return json.loads(r.body) if r.body else None

    def refused(self, method, path, body, status, message):
        r = self.call(method, path, body)
        self.assertEqual((r.status, r.text), (status, message + "\n"), f"{method} {path} {body}")
        self.assertEqual(r.header("Content-Type"), PLAIN)

    def get(self, path, **params):
        query = urllib.parse.urlencode(params, doseq=True)
        return self.ok("GET", path + ("?" + query if query else ""))

    def currencies(self, *codes):
        for code in codes:
            self.ok("POST", "/currency/add", {"code": code, "name": code})


class AccountRoutes(Case):
    def test_accounts_added_listed_changed_and_removed(self):
        self.currencies("EUR", "USD")
        self.assertEqual(self.get("/account/list"), [{"ID": 1, "Name": "Main", "CurrencyCode": "EUR", "Cash": False}])
        r = self.call("POST", "/account/add", {"name": "Broker", "currency": "USD", "cash": True})
        self.assertEqual((r.status, r.text), (201, '{"id":2}\n'))
        self.ok("POST", "/account/add", {"name": "Bank", "currency": "EUR"})
        self.assertEqual([(a["Name"], a["CurrencyCode"], a["Cash"]) for a in self.get("/account/list")],
                         [("Bank", "EUR", False), ("Broker", "USD", True), ("Main", "EUR", False)])
        for body, status, message in [
                ({"currency": "EUR"}, 400, "name is required"),
                ({"name": "X", "currency": "GBP"}, 400, 'currency with code "GBP" not found'),
                ({"name": "Broker", "currency": "EUR"}, 409, 'account "Broker" already exists'),
                ("not json", 400, "invalid json")]:
            with self.subTest(body=body):
                if isinstance(body, str):
                    r = self.server.request("POST", "/account/add", body=body)
                    self.assertEqual((r.status, r.text), (status, message + "\n"))
                else:
                    self.refused("POST", "/account/add", body, status, message)
        # Renamed and cash switched on; what the body leaves out stays.
        self.ok("PUT", "/account/3", {"name": "Savings", "cash": True})
        self.ok("PUT", "/account/3", {"name": "Savings 2"})
        self.assertIn({"ID": 3, "Name": "Savings 2", "CurrencyCode": "EUR", "Cash": True}, self.get("/account/list"))
        self.refused("PUT", "/account/3", {"name": "Broker"}, 409, 'account "Broker" already exists')
        self.refused("PUT", "/account/99", {"name": "Y"}, 404, "account 99 not found")
        # An account that holds something stays.
        self.ok("POST", "/cash/add", {"account": "Savings 2", "type": "deposit", "amount": 5, "date": "2024-01-02T00:00:00Z"})
        self.refused("DELETE", "/account/3", None, 409, 'account "Savings 2" still holds 1 entries')
        self.refused("DELETE", "/account/99", None, 404, "account 99 not found")
        self.refused("DELETE", "/account/1", None, 409, 'account "Main" is the default account')
        self.ok("DELETE", "/cash/1")
        self.ok("DELETE", "/account/3")
        self.assertNotIn("Savings 2", [a["Name"] for a in self.get("/account/list")])


class TradesInAccounts(Case):
    def test_trades_and_dividends_take_an_account_and_the_design_replies_stay(self):
        self.currencies("EUR")
        self.ok("POST", "/account/add", {"name": "Broker", "currency": "EUR", "cash": True})
        r = self.call("POST", "/trade/add", trade("SAP", 10, 100, "2024-01-03T10:00:00Z", account="Broker"))
        self.assertEqual(r.text, '{"position_update":false,"success":true}\n')
        r = self.call("POST", "/trade/add", trade("SAP", 10, 100, "2024-01-03T10:00:00Z"))
        self.assertEqual(r.text, '{"position_update":false,"success":true}\n')
        r = self.call("POST", "/trade/add", trade("SAP", 1, 5, "2024-01-03T10:00:00Z", type_=2, account="Broker",
                                                  net_value=5, payment_date="2024-02-01T00:00:00Z"))
        self.assertEqual(r.text, '{"success":true}\n')
        for path, method in [("/trade/add", "POST"), ("/trade/1", "PUT"), ("/dividend/1", "PUT")]:
            body = trade("SAP", 1, 5, "2024-01-03T10:00:00Z", type_=2 if "dividend" in path else 0,
                         account="Nope", net_value=5, payment_date="2024-02-01T00:00:00Z")
            with self.subTest(path=path):
                self.refused(method, path, body, 400, 'account "Nope" not found')
        # The trade list is the design's, without accounts.
        self.assertEqual(list(self.get("/trade/list")[0]),
                         ["Symbol", "CurrencyCode", "Shares", "Product", "Type", "Price", "Date"])
        # Broker's cash: -1000 for the buy, +5 for the dividend.
        broker = self.get("/portfolio/summary", account="Broker", date="2024-12-31T00:00:00Z")
        self.assertEqual([(a["Name"], a["Cash"]) for a in broker["Accounts"]], [("Broker", {"EUR": -995})])
        self.assertEqual(broker["Totals"]["Cash"], -995)
        self.assertEqual(broker["Positions"][0]["Shares"], 10)
        # Moved to Main by PUT: its cash goes back.
        self.ok("PUT", "/trade/1", trade("SAP", 10, 100, "2024-01-03T10:00:00Z", account="Main"))
        self.assertEqual(self.get("/portfolio/summary", account="Broker")["Totals"]["Cash"], 5)
        self.assertEqual(self.get("/portfolio/summary", account="Main")["Positions"][0]["Shares"], 20)
        r = self.call("GET", "/portfolio/summary?account=Nope")
        self.assertEqual((r.status, r.text), (400, 'account "Nope" not found\n'))
        r = self.call("GET", "/portfolio/performance?account=Nope")
        self.assertEqual((r.status, r.text), (400, 'account "Nope" not found\n'))
        r = self.call("GET", "/portfolio/realized?account=Nope")
        self.assertEqual((r.status, r.text), (400, 'account "Nope" not found\n'))


class CashRoutes(Case):
    def test_cash_entries(self):
        self.currencies("EUR", "USD")
        self.ok("POST", "/account/add", {"name": "Broker", "currency": "EUR", "cash": True})
        r = self.call("POST", "/cash/add", {"account": "Broker", "type": "deposit", "amount": 100,
                                            "date": "2024-03-01T00:00:00Z", "note": "first"})
        self.assertEqual((r.status, r.text), (201, '{"id":1}\n'))
        self.ok("POST", "/cash/add", {"account": "Broker", "type": "fee", "amount": 2.5, "currency": "USD",
                                      "date": "2024-02-01T00:00:00+02:00"})
        self.ok("POST", "/cash/add", {"account": "Main", "type": "interest", "amount": 1,
                                      "date": "2024-01-01T00:00:00Z"})
        listed = self.get("/cash/list", account="Broker")
        self.assertEqual(listed, [
            {"ID": 2, "Account": "Broker", "Type": "fee", "Amount": 2.5, "CurrencyCode": "USD",
             "Date": "2024-02-01T00:00:00+02:00", "Note": ""},
            {"ID": 1, "Account": "Broker", "Type": "deposit", "Amount": 100, "CurrencyCode": "EUR",
             "Date": "2024-03-01T00:00:00Z", "Note": "first"}])
        self.assertEqual([e["ID"] for e in self.get("/cash/list")], [3, 2, 1])
        base = {"account": "Broker", "type": "deposit", "amount": 1, "date": "2024-03-01T00:00:00Z"}
        for change, status, message in [
                ({"amount": 0}, 400, "amount must be a positive number"),
                ({"amount": -5}, 400, "amount must be a positive number"),
                ({"type": "gift"}, 400, "type must be one of deposit, withdrawal, interest, fee, tax"),
                ({"account": "Nope"}, 400, 'account "Nope" not found'),
                ({"currency": "GBP"}, 400, 'currency with code "GBP" not found'),
                ({"date": "2999-01-01T00:00:00Z"}, 400, "date must not be in the future"),
                ({"date": None}, 400, "date is required")]:
            with self.subTest(change=change):
                self.refused("POST", "/cash/add", {**base, **change}, status, message)
        self.ok("PUT", "/cash/1", {**base, "type": "withdrawal", "amount": 40})
        self.assertEqual(self.get("/cash/list", account="Broker")[1]["Type"], "withdrawal")
        self.refused("PUT", "/cash/99", base, 404, "cash entry 99 not found")
        self.refused("DELETE", "/cash/99", None, 404, "cash entry 99 not found")
        r = self.call("GET", "/cash/list?account=Nope")
        self.assertEqual((r.status, r.text), (400, 'account "Nope" not found\n'))
        # A rate for USD: -40 EUR and -2.5 USD at 0.9; Main tracks no cash, its interest still counts.
        self.ok("POST", "/rate/add", {"code": "USD", "rate": 0.9, "date": "2024-01-01T00:00:00Z"})
        totals = self.get("/portfolio/summary")["Totals"]
        self.assertAlmostEqual(totals["Cash"], -40 - 2.25, places=9)
        self.assertEqual((totals["Interest"], totals["AccountCosts"]), (1, 2.25))
        self.ok("DELETE", "/cash/1")
        self.assertEqual(len(self.get("/cash/list")), 2)


class WorkedExample(Case):
    """Base EUR, a cash account "Broker"; the figures at the end of 2024."""

    def test_net_worth_and_returns(self):
        self.currencies("EUR")
        self.ok("POST", "/company/add", {"symbol": "SAP", "shares_outstanding": 1000, "price": 0,
                                         "currency_code": "EUR"})
        self.ok("POST", "/account/add", {"name": "Broker", "currency": "EUR", "cash": True})
        self.ok("POST", "/cash/add", {"account": "Broker", "type": "deposit", "amount": 10000,
                                      "date": "2024-01-02T09:00:00Z"})
        self.ok("POST", "/trade/add", trade("SAP", 50, 120, "2024-01-03T10:00:00Z", fee=5, account="Broker"))
        self.ok("POST", "/trade/add", trade("SAP", 1, 130, "2024-05-15T00:00:00Z", type_=2, account="Broker",
                                            tax_amount=20, net_value=110, payment_date="2024-05-15T00:00:00Z"))
        self.ok("POST", "/cash/add", {"account": "Broker", "type": "interest", "amount": 12.5,
                                      "date": "2024-06-30T00:00:00Z"})
        self.ok("POST", "/price/add", {"symbol": "SAP", "price": 130, "date": "2024-07-01T00:00:00Z"})
        self.ok("POST", "/cash/add", {"account": "Broker", "type": "withdrawal", "amount": 1000,
                                      "date": "2024-07-01T12:00:00Z"})
        self.ok("POST", "/price/add", {"symbol": "SAP", "price": 150, "date": "2024-12-31T00:00:00Z"})
        to = "2024-12-31T23:59:59Z"
        v = self.get("/portfolio/summary", date=to)
        t = v["Totals"]
        self.assertAlmostEqual(t["Cash"], 3117.50, places=9)
        self.assertAlmostEqual(t["MarketValue"], 7500.00, places=9)
        self.assertAlmostEqual(t["NetWorth"], 10617.50, places=9)
        self.assertAlmostEqual(t["Interest"], 12.50, places=9)
        broker = [a for a in v["Accounts"] if a["Name"] == "Broker"][0]
        self.assertEqual(list(broker), ["Name", "CurrencyCode", "Cash", "CashBase", "MarketValueBase", "NetWorthBase"])
        self.assertEqual(broker["Cash"], {"EUR": 3117.5})
        self.assertAlmostEqual(broker["NetWorthBase"], 10617.50, places=9)
        main = [a for a in v["Accounts"] if a["Name"] == "Main"][0]
        self.assertEqual((main["Cash"], main["CashBase"], main["NetWorthBase"]), (None, None, 0))
        p = self.get("/portfolio/performance", to=to)
        self.assertEqual(p["From"], "2024-01-02T09:00:00Z")
        self.assertLess(abs(p["TimeWeightedReturnPercent"] - 17.21), 0.005)
        self.assertLess(abs(p["MoneyWeightedReturnPercent"] - 17.02), 0.005)
        self.assertLess(abs(p["SimpleReturnPercent"] - 16.175), 0.001)
        # Only Main: nothing in it.
        self.assertIsNone(self.get("/portfolio/performance", to=to, account="Main")["From"])


class SameTradesInMain(Case):
    """The worked example's trades without accounts: today's figures."""

    def test_figures_as_before(self):
        self.currencies("EUR")
        self.ok("POST", "/company/add", {"symbol": "SAP", "shares_outstanding": 1000, "price": 0,
                                         "currency_code": "EUR"})
        self.ok("POST", "/trade/add", trade("SAP", 50, 120, "2024-01-03T10:00:00Z", fee=5))
        self.ok("POST", "/trade/add", trade("SAP", 1, 130, "2024-05-15T00:00:00Z", type_=2, tax_amount=20,
                                            net_value=110, payment_date="2024-05-15T00:00:00Z"))
        self.ok("POST", "/price/add", {"symbol": "SAP", "price": 150, "date": "2024-12-31T00:00:00Z"})
        to = "2024-12-31T23:59:59Z"
        p = self.get("/portfolio/performance", to=to)
        self.assertEqual(p["From"], "2024-01-03T10:00:00Z")
        self.assertLess(abs(p["SimpleReturnPercent"] - (7500 + 110 - 6005) / 6005 * 100), 1e-9)
        self.assertEqual(self.get("/portfolio/performance", to=to, account="Main"), p)
        t = self.get("/portfolio/summary", date=to)["Totals"]
        self.assertEqual((t["Cash"], t["Interest"], t["AccountCosts"]), (0, 0, 0))
        self.assertEqual(t["NetWorth"], t["MarketValue"])
        self.assertAlmostEqual(t["TotalReturn"], 1495 + 110, places=9)


class ImportExport(unittest.TestCase):
    """Accounts and cash through the files: out of one database, into another."""

    def setUp(self):
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.stop()
            shutil.rmtree(s.dir, ignore_errors=True)

    def server(self):
        s = Server(env={"BASE_CURRENCY": "EUR"})
        s.start()
        self.servers.append(s)
        for path, body in [("/currency/add", {"code": "EUR", "name": "Euro"}),
                           ("/currency/add", {"code": "USD", "name": "Dollar"}),
                           ("/account/add", {"name": "Broker", "currency": "EUR", "cash": True}),
                           ("/account/add", {"name": "Bank", "currency": "USD", "cash": True})]:
            self.assertIn(s.post_json(path, body).status, (200, 201))
        return s

    def imported(self, s, text, query="", status=201):
        r = s.request("POST", "/import/trades" + query, body=text, headers={"Content-Type": "text/csv"})
        self.assertEqual(r.status, status, r.text)
        return json.loads(r.body)

    def test_round_trip_and_row_errors(self):
        source = self.server()
        got = self.imported(source, "date,type,symbol,shares,price,currency,amount,account,note\n"
                                    "2024-01-02,Deposit,,,,,1000,Broker,first\n"
                                    "2024-01-03,buy,SAP,5,100,EUR,,Broker,\n"
                                    "2024-01-04,buy,SAP,1,90,EUR,,,\n"
                                    "2024-01-05,Cash In,,,,USD,50,Bank,\n"
                                    "2024-02-01,Credit Interest,,,,,1.5,Broker,\n"
                                    "2024-03-01,Withdrawal,,,,,100,Broker,\n"
                                    "2024-03-02,Cash Out,,,,,10,Bank,\n"
                                    "2024-04-01,dividend,SAP,,,EUR,7,Broker,\n")
        self.assertEqual((got["Imported"], got["Errors"]), (8, None))
        # One account for the whole file.
        got = self.imported(source, "date,type,symbol,shares,price,currency,amount\n"
                                    "2024-05-01,interest,,,,,2,\n", query="?account=Bank")
        self.assertEqual(got["Imported"], 1)
        broker = json.loads(source.get("/portfolio/summary?account=Broker").text)
        self.assertAlmostEqual(broker["Totals"]["Cash"], 1000 - 500 + 1.5 - 100 + 7, places=9)
        bank = json.loads(source.get("/cash/list?account=Bank").text)
        self.assertEqual([(e["Type"], e["Amount"], e["CurrencyCode"]) for e in bank],
                         [("deposit", 50, "USD"), ("withdrawal", 10, "USD"), ("interest", 2, "USD")])
        main = json.loads(source.get("/portfolio/summary?account=Main").text)
        self.assertEqual(main["Positions"][0]["Shares"], 1)

        files = {name: source.get(f"/export/{name}.csv").text for name in ("trades", "dividends", "cash")}
        self.assertEqual(files["cash"].splitlines()[:2],
                         ["date,type,symbol,amount,currency,account,note",
                          "2024-01-02T00:00:00Z,deposit,,1000,EUR,Broker,first"])
        self.assertTrue(files["trades"].splitlines()[1].endswith(",Broker"))
        target = self.server()
        for name in ("trades", "dividends", "cash"):
            self.imported(target, files[name])
        for path in ("/portfolio/summary?date=2025-01-01T00:00:00Z", "/cash/list", "/trade/list",
                     "/portfolio/performance?to=2025-01-01T00:00:00Z", "/export/trades.csv",
                     "/export/dividends.csv", "/export/cash.csv"):
            with self.subTest(path):
                self.assertEqual(target.get(path).text, source.get(path).text)

        # Unknown accounts and bad cash rows are row errors; nothing is stored.
        got = self.imported(source, "date,type,symbol,shares,price,currency,amount,account\n"
                                    "2024-01-02,buy,SAP,1,1,EUR,,Nope\n"
                                    "2024-01-02,deposit,,,,,0,Broker\n"
                                    "2024-01-02,deposit,,,,,5,Nope\n"
                                    "2999-01-02,deposit,,,,GBP,5,Broker\n", status=400)
        self.assertEqual([(e["Row"], e["Column"], e["Message"]) for e in got["Errors"]], [
            (2, "account", 'account "Nope" not found'),
            (3, "amount", "amount must be a positive number"),
            (4, "account", 'account "Nope" not found'),
            (5, "date", "date must not be in the future"),
            (5, "currency", 'currency with code "GBP" not found')])
        r = source.request("POST", "/import/trades?account=Nope", body="date,type\n", headers={"Content-Type": "text/csv"})
        self.assertEqual((r.status, r.text), (400, 'account "Nope" not found\n'))


class OlderDatabase(unittest.TestCase):
    """A file of the build before accounts: every reply stays as it was."""

    def test_every_figure_kept(self):
        d = tempfile.mkdtemp(prefix="portfolio-e2e-")
        self.addCleanup(shutil.rmtree, d, True)
        paths = ["/trade/list", "/positions/list", "/dividend/list", "/trade/records", "/dividend/records",
                 "/portfolio/realized", "/portfolio/summary?date=2024-12-31T00:00:00Z",
                 "/portfolio/performance?to=2024-12-31T00:00:00Z"]
        with Server(workdir=d, env={"BASE_CURRENCY": "EUR"}) as s:
            for path, body in [
                    ("/currency/add", {"code": "EUR", "name": "Euro"}),
                    ("/company/add", {"symbol": "SAP", "shares_outstanding": 10, "price": 0, "currency_code": "EUR"}),
                    ("/trade/add", trade("SAP", 50, 120, "2024-01-03T10:00:00Z", fee=5)),
                    ("/trade/add", trade("SAP", 20, 140, "2024-03-03T10:00:00Z", type_=1, fee=2)),
                    ("/trade/add", trade("SAP", 1, 130, "2024-05-15T00:00:00Z", type_=2, net_value=110,
                                         payment_date="2024-05-15T00:00:00Z")),
                    ("/price/add", {"symbol": "SAP", "price": 150, "date": "2024-12-30T00:00:00Z"})]:
                r = s.post_json(path, body)
                self.assertIn(r.status, (200, 201), r.text)
            before = {p: s.get(p).text for p in paths}
        # What the build before made: the same file without the account tables.
        db = sqlite3.connect(os.path.join(d, "app.db"))
        with db:
            for statement in ["DROP TABLE cash_entries", "DROP TABLE trade_accounts", "DROP TABLE dividend_accounts",
                              "DROP TABLE accounts", "PRAGMA user_version = 3"]:
                db.execute(statement)
        db.close()
        with Server(workdir=d, env={"BASE_CURRENCY": "EUR"}) as s:
            after = {p: s.get(p).text for p in paths}
            accounts = json.loads(s.get("/account/list").text)
        for p in paths:
            if p.startswith("/portfolio/summary"):
                continue
            self.assertEqual(after[p], before[p], p)
        # The summary's figures too; it names the accounts, now as then.
        self.assertEqual(json.loads(after[paths[6]]), json.loads(before[paths[6]]))
        self.assertEqual(accounts, [{"ID": 1, "Name": "Main", "CurrencyCode": "EUR", "Cash": False}])


if __name__ == "__main__":
    unittest.main()
