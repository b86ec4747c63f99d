"""The reports a person files and looks at: the tax year, as JSON and as
a download, over the real server and its stores."""

import json
import re
import unittest

from harness import TIMESTAMP, ServerTestCase, run_once


def trade(symbol, shares, price, date, type_=0, code="USD", **extra):
    body = {"symbol": symbol, "shares": shares, "product": 0, "type": type_, "price": price,
            "currency_code": code, "date": date}
    body.update(extra)
    return body


class ReportCase(ServerTestCase):
    def seed(self, path, body):
        r = self.server.post_json(path, body)
        self.assertIn(r.status, (200, 201), f"{path} {body}: {r.status} {r.text}")
        return r

    def get_json(self, path, status=200):
        r = self.server.get(path)
        self.assertEqual(r.status, status, r.text)
        return json.loads(r.body)


class TaxYear(ReportCase):
    """Buy 10 @100 on 2023-03-01, buy 10 @120 on 2024-02-01, sell 15 @150
    on 2024-06-03; a dividend of 30 gross, 25 net in 2024; a buy of XYZ
    with a fee of 1.50 in 2024."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server
        for path, body in [
            ("/currency/add", {"code": "USD", "name": "US Dollar"}),
            ("/company/add", {"symbol": "ABC", "shares_outstanding": 1000, "price": 150, "currency_code": "USD"}),
            ("/trade/add", trade("ABC", 10, 100, "2023-03-01T00:00:00Z")),
            ("/company/add", {"symbol": "XYZ", "shares_outstanding": 1000, "price": 10, "currency_code": "USD"}),
            ("/trade/add", trade("ABC", 10, 120, "2024-02-01T00:00:00Z")),
            ("/trade/add", trade("XYZ", 1, 10, "2024-02-01T00:00:00Z", fee=1.5)),
            ("/trade/add", trade("ABC", 15, 150, "2024-06-03T00:00:00Z", type_=1)),
            ("/trade/add", trade("ABC", 5, 30, "2024-07-01T00:00:00Z", type_=2, net_value=25, tax_amount=5,
                                 tax_rate=0, payment_date="2024-07-01T00:00:00Z")),
        ]:
            r = s.post_json(path, body)
            assert r.status in (200, 201), (path, r.status, r.text)

    def test_worked_example_fifo(self):
        body = self.get_json("/report/year?year=2024&method=fifo")
        self.assertEqual(list(body), ["Year", "BaseCurrency", "Method", "Realized", "Dividends", "Interest",
                                      "Fees", "AccountCosts"])
        self.assertEqual((body["Year"], body["BaseCurrency"], body["Method"]), (2024, "USD", "fifo"))
        realized = body["Realized"]
        self.assertEqual(list(realized), ["ShortTerm", "LongTerm", "Total", "Sales"])
        sales = realized["Sales"]
        self.assertEqual([(s["Term"], s["Shares"], round(s["Gain"], 2), s["HoldingDays"]) for s in sales],
                         [("long", 10, 500.00, 460), ("short", 5, 150.00, 123)])
        self.assertEqual(list(sales[0]), ["Symbol", "Date", "Shares", "Proceeds", "Cost", "Fees", "Gain",
                                          "GainBase", "HoldingDays", "Term"])
        self.assertEqual([round(realized[k], 2) for k in ("LongTerm", "ShortTerm", "Total")], [500.00, 150.00, 650.00])
        self.assertEqual(body["Dividends"], {"Gross": 30, "Tax": 5, "Net": 25,
                                             "BySymbol": [{"Symbol": "ABC", "Gross": 30, "Tax": 5, "Net": 25}]})
        self.assertEqual(body["Fees"], 1.5)
        self.assertEqual((body["Interest"], body["AccountCosts"]), (0, 0))

    def test_average_method_and_other_years(self):
        body = self.get_json("/report/year?year=2024&method=average")
        self.assertEqual(body["Method"], "average")
        # Average cost 110: gains by it, terms by FIFO lots.
        gain = 15 * 150 - 15 * 110
        self.assertEqual([s["Term"] for s in body["Realized"]["Sales"]], ["long", "short"])
        self.assertAlmostEqual(body["Realized"]["Total"], gain, places=9)
        self.assertAlmostEqual(body["Realized"]["LongTerm"], gain * 2 / 3, places=9)
        empty = self.get_json("/report/year?year=2023")
        self.assertIsNone(empty["Realized"]["Sales"])
        self.assertEqual(empty["Realized"]["Total"], 0)
        self.assertIsNone(empty["Dividends"]["BySymbol"])

    def test_bad_parameters(self):
        for query, message in [("year=24", 'year must be a four-digit year, not "24"'),
                               ("year=2024&method=lifo", 'unknown method "lifo": want "average" or "fifo"')]:
            for path in ("/report/year", "/report/year.csv"):
                r = self.server.get(f"{path}?{query}")
                self.assertEqual(r.status, 400, r.text)
                self.assertIn(message, r.text)

    def test_csv_download(self):
        r = self.server.get("/report/year.csv?year=2024&method=fifo")
        self.assertEqual(r.status, 200, r.text)
        self.assertEqual(r.header("Content-Type"), "text/csv; charset=utf-8")
        self.assertEqual(r.header("Content-Disposition"), 'attachment; filename="portfolio-2024.csv"')
        lines = r.text.split("\r\n")
        self.assertEqual(lines[:3], [
            "kind,symbol,date,shares,currency,proceeds,cost,fees,gain,gain_base,holding_days,term",
            "sale,ABC,2024-06-03,10,USD,1500.00,1000.00,0.00,500.00,500.00,460,long",
            "sale,ABC,2024-06-03,5,USD,750.00,600.00,0.00,150.00,150.00,123,short",
        ])
        self.assertIn("dividends,ABC,USD,30.00,5.00,25.00", lines)
        self.assertIn("realized,USD,650.00", lines)
        self.assertIn("fees,USD,1.50", lines)


class DividendCalendar(ReportCase):
    """100 shares of KO; net dividends 48.50 on 2024-04-01, 2024-07-01 and
    2024-10-01; 100 more bought on 2024-11-01; 97.00 net on 2024-12-16."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server

        def dividend(net, date):
            return trade("KO", 100, net, date, type_=2, net_value=net, tax_amount=0, tax_rate=0, payment_date=date)

        for path, body in [
            ("/currency/add", {"code": "USD", "name": "US Dollar"}),
            ("/company/add", {"symbol": "KO", "shares_outstanding": 1000, "price": 60, "currency_code": "USD"}),
            ("/trade/add", trade("KO", 100, 60, "2024-01-02T00:00:00Z")),
            ("/trade/add", dividend(48.50, "2024-04-01T00:00:00Z")),
            ("/trade/add", dividend(48.50, "2024-07-01T00:00:00Z")),
            ("/trade/add", dividend(48.50, "2024-10-01T00:00:00Z")),
            ("/trade/add", trade("KO", 100, 62, "2024-11-01T00:00:00Z")),
            ("/trade/add", dividend(97.00, "2024-12-16T00:00:00Z")),
        ]:
            r = s.post_json(path, body)
            assert r.status in (200, 201), (path, r.status, r.text)

    def test_worked_example(self):
        body = self.get_json("/dividend/calendar?from=2025-01-01&months=12")
        self.assertEqual(list(body), ["Received", "Forecast", "ForecastTotal"])
        self.assertEqual(body["Forecast"], [{"Month": m, "Symbol": "KO", "Net": 97}
                                            for m in ("2025-04", "2025-07", "2025-10", "2025-12")])
        self.assertEqual(round(body["ForecastTotal"], 2), 388.00)
        received = {m["Month"]: m["Net"] for m in body["Received"]}
        self.assertEqual(list(received), [f"2024-{m:02}" for m in range(1, 13)])
        self.assertEqual((received["2024-04"], received["2024-12"], received["2024-05"]), (48.5, 97, 0))
        # months defaults to 12
        self.assertEqual(self.get_json("/dividend/calendar?from=2025-01-01"), body)

    def test_bad_parameters(self):
        for query, message in [("months=0", 'months must be a whole number from 1 to 120, not "0"'),
                               ("months=x", 'months must be a whole number from 1 to 120, not "x"'),
                               ("from=soon", "from must be an RFC 3339 time")]:
            r = self.server.get("/dividend/calendar?" + query)
            self.assertEqual(r.status, 400, r.text)
            self.assertIn(message, r.text)


class Allocation(ReportCase):
    """Base EUR: AAA 600 EUR, BBB 100 USD at 0.90, CCC 50 SEK with no SEK rate."""

    server_env = {"BASE_CURRENCY": "EUR"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server
        for path, body in [
            ("/currency/add", {"code": "EUR", "name": "Euro"}),
            ("/currency/add", {"code": "USD", "name": "US Dollar"}),
            ("/currency/add", {"code": "SEK", "name": "Swedish Krona"}),
            ("/rate/add", {"code": "USD", "rate": 0.9, "date": "2024-01-01T00:00:00Z"}),
            ("/company/add", {"symbol": "AAA", "shares_outstanding": 10, "price": 100, "currency_code": "EUR"}),
            ("/company/add", {"symbol": "BBB", "shares_outstanding": 10, "price": 100, "currency_code": "USD"}),
            ("/company/add", {"symbol": "CCC", "shares_outstanding": 10, "price": 50, "currency_code": "SEK"}),
            ("/trade/add", trade("AAA", 6, 100, "2024-01-02T00:00:00Z", code="EUR")),
            ("/trade/add", trade("BBB", 1, 100, "2024-01-02T00:00:00Z", code="USD")),
            ("/trade/add", trade("CCC", 1, 50, "2024-01-02T00:00:00Z", code="SEK")),
        ]:
            r = s.post_json(path, body)
            assert r.status in (200, 201), (path, r.status, r.text)

    def test_by_symbol_and_currency(self):
        missing_sek = {"Prices": None, "Rates": ["SEK"]}
        none = {"Prices": None, "Rates": None}
        for by in ("symbol", "currency"):
            body = self.get_json(f"/portfolio/allocation?by={by}&date=2024-06-01")
            keys = ["AAA", "BBB", "CCC"] if by == "symbol" else ["EUR", "USD", "SEK"]
            self.assertEqual([g["Key"] for g in body], keys)
            self.assertEqual(list(body[0]), ["Key", "MarketValueBase", "Weight", "Missing"])
            self.assertAlmostEqual(body[0]["MarketValueBase"], 600, places=9)
            self.assertAlmostEqual(body[0]["Weight"], 600 / 690 * 100, places=9)
            self.assertAlmostEqual(body[1]["MarketValueBase"], 90, places=9)
            self.assertEqual([g["Missing"] for g in body], [none, none, missing_sek])
            self.assertEqual((body[2]["MarketValueBase"], body[2]["Weight"]), (None, None))
        # by symbol is the default; the summary names the same rate.
        self.assertEqual(self.get_json("/portfolio/allocation?date=2024-06-01"),
                         self.get_json("/portfolio/allocation?by=symbol&date=2024-06-01"))
        self.assertEqual(self.get_json("/portfolio/summary?date=2024-06-01")["Missing"]["Rates"], ["SEK"])
        # Before the first trade nothing is held.
        self.assertIsNone(self.get_json("/portfolio/allocation?date=2023-01-01"))

    def test_by_what_things_are(self):
        # AAA and BBB are described, CCC is not: it falls under "unclassified".
        for symbol, details in [("AAA", {"sector": "Software", "country": "de", "asset_class": "Stock"}),
                                ("BBB", {"sector": "Software", "country": "US", "asset_class": "etf"})]:
            r = self.server.request("PUT", f"/company/{symbol}/details", json.dumps(details),
                                    {"Content-Type": "application/json"})
            self.assertEqual(r.status, 200, r.text)
        missing_sek = {"Prices": None, "Rates": ["SEK"]}
        for by, keys, values in [("sector", ["Software", "unclassified"], [690, None]),
                                 ("country", ["DE", "US", "unclassified"], [600, 90, None]),
                                 ("asset_class", ["stock", "etf", "unclassified"], [600, 90, None])]:
            body = self.get_json(f"/portfolio/allocation?by={by}&date=2024-06-01")
            self.assertEqual([g["Key"] for g in body], keys, by)
            for g, value in zip(body, values):
                if value is None:
                    self.assertIsNone(g["MarketValueBase"])
                else:
                    self.assertAlmostEqual(g["MarketValueBase"], value, places=9)
            self.assertEqual(body[-1]["Missing"], missing_sek)
            self.assertAlmostEqual(sum(g["Weight"] or 0 for g in body), 100, places=9)
            fragment = self.server.get(f"/allocation/fragment?by={by}")
            self.assertEqual(fragment.status, 200)
            self.assertIn(keys[0], fragment.text)

    def test_bad_parameters(self):
        for query, message in [
            ("by=industry",
             'unknown by "industry": want "symbol", "currency", "sector", "country" or "asset_class"'),
            ("date=someday", "date must be an RFC 3339 time"),
            ("method=lifo", 'unknown method "lifo"'),
        ]:
            r = self.server.get("/portfolio/allocation?" + query)
            self.assertEqual(r.status, 400, r.text)
            self.assertIn(message, r.text)


class NumberLocale(ReportCase):
    server_env = {"NUMBER_LOCALE": "fr"}

    def test_bad_locale_ends_start_up(self):
        status, out, err = run_once(env={"NUMBER_LOCALE": "es"})
        self.assertEqual(status, 1, err)
        self.assertRegex(err, "^" + TIMESTAMP + re.escape('Invalid NUMBER_LOCALE:"es" is not "en", "de" or "fr"')
                         + "\n$")

    def test_fragments_and_the_console_take_the_form(self):
        r = self.server.get("/dividend/calendar/fragment")
        self.assertEqual((r.status, r.text), (200, '<p class="chart-empty">no dividends yet</p>'))
        self.assertEqual(r.header("Content-Type"), "text/plain; charset=utf-8")
        self.assertEqual(self.server.get("/allocation/fragment?by=currency").text, '<p class="chart-empty">no trades yet</p>')
        bad = self.server.get("/allocation/fragment?by=industry")
        self.assertEqual((bad.status, bad.text.strip()), (400, 'unknown by "industry": want "symbol", "currency", "sector", "country" or "asset_class"'))
        self.seed("/currency/add", {"code": "USD", "name": "US Dollar"})
        self.seed("/company/add", {"symbol": "KO", "shares_outstanding": 10, "price": 60, "currency_code": "USD"})
        self.seed("/trade/add", trade("KO", 100, 60, "2020-01-02T00:00:00Z"))
        self.seed("/trade/add", trade("KO", 100, 12345.5, "2020-01-03T00:00:00Z", type_=2, net_value=12345.5,
                                      tax_amount=0, tax_rate=0, payment_date=self.last_month()))
        html = self.server.get("/dividend/calendar/fragment").text
        self.assertIn('<b class="income-received">12\u202f345,50 USD</b>', html)
        self.assertIn('<b class="income-forecast">12\u202f345,50 USD</b>', html)

    @staticmethod
    def last_month():
        from datetime import datetime, timedelta, timezone
        day = datetime.now(timezone.utc).date().replace(day=1) - timedelta(days=10)
        return day.isoformat() + "T00:00:00Z"


if __name__ == "__main__":
    unittest.main()
