"""GET /portfolio/performance: time-weighted, money-weighted and simple
returns and the value series, over the real server and its stores."""

import json
import math
import unittest
import urllib.parse

from harness import ServerTestCase

PLAIN = "text/plain; charset=utf-8"


def trade(symbol, shares, price, date, type_=0, code="USD", **extra):
    body = {"symbol": symbol, "shares": shares, "product": 0, "type": type_, "price": price,
            "currency_code": code, "date": date}
    body.update(extra)
    return body


def years(a, b):
    """Days / 365 between two RFC 3339 UTC midnights written as YYYY-MM-DD."""
    from datetime import date
    return (date.fromisoformat(b) - date.fromisoformat(a)).days / 365


class PerformanceCase(ServerTestCase):
    def seed(self, path, body, status=(200, 201)):
        r = self.server.post_json(path, body)
        self.assertIn(r.status, status, f"{path} {body}: {r.status} {r.text}")
        return r

    def performance(self, **params):
        query = urllib.parse.urlencode(params)
        r = self.server.get("/portfolio/performance" + ("?" + query if query else ""))
        self.assertEqual(r.status, 200, r.text)
        self.assertEqual(r.header("Content-Type"), "application/json")
        return json.loads(r.body)

    def assertClose(self, got, want, what):
        self.assertIsNotNone(got, what)
        self.assertLessEqual(abs(got - want), 1e-9 * max(1.0, abs(want)), f"{what}: {got} != {want}")


class NoTrades(PerformanceCase):
    def test_null_figures_and_empty_series(self):
        body = self.performance()
        self.assertEqual(list(body), ["BaseCurrency", "From", "To", "SimpleReturnPercent",
                                      "TimeWeightedReturnPercent", "MoneyWeightedReturnPercent",
                                      "Series", "Missing", "TimeWeightedReturnAnnualPercent",
                                      "MoneyWeightedReturnPeriodPercent"])
        self.assertEqual(body["BaseCurrency"], "USD")
        self.assertIsNone(body["From"])
        for key in ("SimpleReturnPercent", "TimeWeightedReturnPercent", "MoneyWeightedReturnPercent", "Series"):
            self.assertIsNone(body[key], key)
        self.assertEqual(body["Missing"], {"Prices": None, "Rates": None})
        body = self.performance(**{"from": "2023-01-01", "to": "2024-01-01", "step": "week"})
        self.assertEqual(body["From"], "2023-01-01T00:00:00Z")
        self.assertIsNone(body["Series"])

    def test_unreadable_parameters_answer_400(self):
        cases = [
            ("from=yesterday", 'from must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, '
                               'such as 2024-05-01, not "yesterday"'),
            ("to=2024-02-30T00:00:00Z", 'to must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, '
                                        'such as 2024-05-01, not "2024-02-30T00:00:00Z"'),
            ("step=year", 'unknown step "year": want "day", "week" or "month"'),
            ("method=lifo", 'unknown method "lifo": want "average" or "fifo"'),
            ("from=2024-02-01&to=2024-01-01", "from must not be after to"),
        ]
        for query, message in cases:
            with self.subTest(query=query):
                r = self.server.get("/portfolio/performance?" + query)
                self.assertEqual(r.status, 400)
                self.assertEqual(r.header("Content-Type"), PLAIN)
                self.assertEqual(r.text, message + "\n")
        r = self.server.get("/portfolio/performance?from=%zz")
        self.assertEqual(r.status, 400)
        self.assertTrue(r.text.startswith("invalid query: "), r.text)
        # Only GET is routed here; a POST falls through to the dashboard.
        self.assertEqual(self.server.post_json("/portfolio/performance", {}).header("Content-Type"),
                         "text/html; charset=utf-8")


class Fragments(PerformanceCase):
    def test_empty_sections_ranges_and_stylesheet(self):
        for path in ("/performance/fragment", "/performance/fragment?range=1M", "/allocation/fragment"):
            with self.subTest(path=path):
                r = self.server.get(path)
                self.assertEqual(r.status, 200)
                self.assertEqual(r.header("Content-Type"), PLAIN)
                self.assertEqual(r.text, '<p class="chart-empty">no trades yet</p>')
        r = self.server.get("/performance/fragment?range=5Y")
        self.assertEqual(r.status, 400)
        self.assertEqual(r.text, 'unknown range "5Y": want "1M", "1Y" or "all"\n')
        r = self.server.get("/styles/charts")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.header("Content-Type"), "text/css; charset=utf-8")
        self.assertIn(".perf-figures", r.text)

    def test_sections_with_a_trade(self):
        self.seed("/currency/add", {"code": "USD", "name": "US Dollar"})
        self.seed("/company/add", {"symbol": "A&B", "shares_outstanding": 10, "price": 5, "currency_code": "USD"})
        self.seed("/trade/add", trade("A&B", 2, 4, "2024-01-02T00:00:00Z"))
        html = self.server.get("/performance/fragment?range=all").text
        self.assertIn('class="range-btn active" data-range="all"', html)
        self.assertIn("<svg class=\"chart chart-value\"", html)
        self.assertEqual(html.count('class="perf-figure"'), 3)
        html = self.server.get("/allocation/fragment").text
        self.assertIn('<g class="slice" data-label="A&amp;B" data-share="100.00">', html)
        self.assertNotIn("A&B", html)


class FeeOnTheFirstBuy(PerformanceCase):
    def test_fee_paid_while_flat_is_a_loss(self):
        self.seed("/currency/add", {"code": "USD", "name": "US Dollar"})
        self.seed("/company/add", {"symbol": "ABC", "shares_outstanding": 1000, "price": 100,
                                   "currency_code": "USD"})
        self.seed("/trade/add", trade("ABC", 10, 100, "2024-01-02T00:00:00Z", fee=5))
        self.seed("/price/add", {"symbol": "ABC", "price": 100, "date": "2024-12-31T00:00:00Z"})
        body = self.performance(to="2024-12-31")
        self.assertEqual(round(body["TimeWeightedReturnPercent"], 2), -0.50)
        self.assertEqual(round(body["SimpleReturnPercent"], 2), -0.50)


class WorkedExample(PerformanceCase):
    """Buy 10 @100 on 2023-01-02; price 120 and a buy of 10 @120 on
    2023-07-03; price 108 on 2024-01-02."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server
        for path, body in [
            ("/currency/add", {"code": "USD", "name": "US Dollar"}),
            ("/company/add", {"symbol": "ABC", "shares_outstanding": 1000, "price": 108, "currency_code": "USD"}),
            ("/trade/add", trade("ABC", 10, 100, "2023-01-02T00:00:00Z")),
            ("/price/add", {"symbol": "ABC", "price": 120, "date": "2023-07-03T00:00:00Z"}),
            ("/trade/add", trade("ABC", 10, 120, "2023-07-03T00:00:00Z")),
            ("/price/add", {"symbol": "ABC", "price": 108, "date": "2024-01-02T00:00:00Z"}),
        ]:
            r = s.post_json(path, body)
            assert r.status in (200, 201), (path, r.status, r.text)

    def test_three_figures(self):
        body = self.performance(to="2024-01-02T00:00:00Z", step="month")
        self.assertEqual(body["From"], "2023-01-02T00:00:00Z")
        self.assertEqual(body["To"], "2024-01-02T00:00:00Z")
        self.assertClose(body["TimeWeightedReturnPercent"], 8.0, "time-weighted")
        self.assertClose(body["SimpleReturnPercent"], (2160 - 2200) / 2200 * 100, "simple")
        mwr = body["MoneyWeightedReturnPercent"]
        self.assertEqual(round(mwr, 2), -2.49)
        g = 1 + mwr / 100
        npv = -1000 - 1200 * g ** -years("2023-01-02", "2023-07-03") + 2160 * g ** -1
        self.assertLess(abs(npv), 1e-6)
        self.assertEqual([round(body[k], 2) for k in ("TimeWeightedReturnPercent", "MoneyWeightedReturnPercent",
                                                      "SimpleReturnPercent")], [8.0, -2.49, -1.82])
        self.assertEqual(body["Missing"], {"Prices": None, "Rates": None})
        # A window of exactly 365 days: per year is the cumulative figure.
        self.assertClose(body["TimeWeightedReturnAnnualPercent"], 8.0, "time-weighted per year")
        self.assertClose(body["MoneyWeightedReturnPeriodPercent"], mwr, "money-weighted over the window")
        short = self.performance(to="2023-12-01", step="month")
        self.assertIsNone(short["TimeWeightedReturnAnnualPercent"])
        self.assertIsNotNone(short["MoneyWeightedReturnPeriodPercent"])

    def test_monthly_series(self):
        series = self.performance(to="2024-01-02", step="month")["Series"]
        self.assertEqual(len(series), 13)
        self.assertEqual(series[0], {"Date": "2023-01-31T23:59:59Z", "Value": 1000, "NetInvested": 1000})
        self.assertEqual(series[6], {"Date": "2023-07-31T23:59:59Z", "Value": 2400, "NetInvested": 2200})
        self.assertEqual(series[-1], {"Date": "2024-01-02T00:00:00Z", "Value": 2160, "NetInvested": 2200})

    def test_steps_and_method(self):
        days = self.performance(to="2024-01-02", step="day")["Series"]
        self.assertEqual(len(days), 366)  # 2023-01-02 .. 2024-01-01, then `to`
        self.assertEqual(days[0]["Date"], "2023-01-02T23:59:59Z")
        weeks = self.performance(to="2024-01-02", step="week")["Series"]
        self.assertEqual(weeks[0]["Date"], "2023-01-08T23:59:59Z")  # the first Sunday
        self.assertEqual(weeks[1]["Date"], "2023-01-15T23:59:59Z")
        # The default step is a day.
        self.assertEqual(self.performance(to="2024-01-02")["Series"], days)
        # Returns follow cash and value: the cost method changes nothing.
        self.assertEqual(self.performance(to="2024-01-02", method="fifo"),
                         self.performance(to="2024-01-02", method="average"))

    def test_later_start_brings_the_holdings_in(self):
        body = self.performance(**{"from": "2023-04-01", "to": "2024-01-02", "step": "month"})
        self.assertClose(body["TimeWeightedReturnPercent"], 8.0, "time-weighted")
        self.assertClose(body["SimpleReturnPercent"], (2160 - 2200) / 2200 * 100, "simple")
        self.assertEqual(body["Series"][0], {"Date": "2023-04-30T23:59:59Z", "Value": 1000, "NetInvested": 1000})

    def test_before_the_first_trade_and_before_any_flow(self):
        # Starting earlier only adds a stretch worth nothing.
        body = self.performance(**{"from": "2022-12-01", "to": "2024-01-02", "step": "month"})
        self.assertClose(body["TimeWeightedReturnPercent"], 8.0, "time-weighted")
        self.assertEqual(body["Series"][0], {"Date": "2022-12-31T23:59:59Z", "Value": 0, "NetInvested": 0})
        # Nothing traded by `to`, and no `from`: as without trades.
        body = self.performance(to="2022-06-01")
        self.assertIsNone(body["From"])
        self.assertIsNone(body["Series"])
        self.assertIsNone(body["TimeWeightedReturnPercent"])
        # A period that ends before the first trade has no flows: no figures.
        body = self.performance(**{"from": "2022-01-01", "to": "2022-06-01", "step": "month"})
        self.assertIsNone(body["SimpleReturnPercent"])
        self.assertIsNone(body["TimeWeightedReturnPercent"])
        self.assertEqual(len(body["Series"]), 6)


class DividendAndSale(PerformanceCase):
    """Buy 10 @100 with a fee of 5; a dividend of 20 net while the price is
    110; sell 5 @120 with a fee of 2; price 130 at the end."""

    def test_figures(self):
        for path, body in [
            ("/currency/add", {"code": "USD", "name": "US Dollar"}),
            ("/company/add", {"symbol": "ABC", "shares_outstanding": 1000, "price": 130, "currency_code": "USD"}),
            ("/trade/add", trade("ABC", 10, 100, "2023-01-02T00:00:00Z", fee=5)),
            ("/price/add", {"symbol": "ABC", "price": 110, "date": "2023-04-03T00:00:00Z"}),
            ("/trade/add", trade("ABC", 10, 2, "2023-04-03T00:00:00Z", type_=2, net_value=20, tax_amount=0,
                                 tax_rate=0, payment_date="2023-04-03T00:00:00Z")),
            ("/trade/add", trade("ABC", 5, 120, "2023-07-03T00:00:00Z", type_=1, fee=2)),
            ("/price/add", {"symbol": "ABC", "price": 130, "date": "2024-01-02T00:00:00Z"}),
        ]:
            self.seed(path, body)
        body = self.performance(to="2024-01-02", step="month")
        # The first buy's fee is charged to the first sub-period.
        links = (1100 + 20) / 1005 * ((600 + 598) / 1100) * (650 / 600)
        self.assertClose(body["TimeWeightedReturnPercent"], (links - 1) * 100, "time-weighted")
        self.assertClose(body["SimpleReturnPercent"], (650 + 20 + 598 - 1005) / 1005 * 100, "simple")
        mwr = body["MoneyWeightedReturnPercent"]
        g = 1 + mwr / 100
        npv = (-1005 + 20 * g ** -years("2023-01-02", "2023-04-03") + 598 * g ** -years("2023-01-02", "2023-07-03")
               + 650 * g ** -1)
        self.assertLess(abs(npv), 1e-6)
        self.assertEqual(body["Series"][-1], {"Date": "2024-01-02T00:00:00Z", "Value": 650,
                                              "NetInvested": 1005 - 20 - 598})


class TwoCurrencies(PerformanceCase):
    """Base EUR; ABC is a USD company with USD moving from 0.90 to 0.95 to
    0.92, XYZ a EUR one."""

    server_env = {"BASE_CURRENCY": "EUR"}

    def test_figures_in_the_base_currency(self):
        for path, body in [
            ("/currency/add", {"code": "USD", "name": "US Dollar"}),
            ("/currency/add", {"code": "EUR", "name": "Euro"}),
            ("/company/add", {"symbol": "ABC", "shares_outstanding": 1000, "price": 120, "currency_code": "USD"}),
            ("/company/add", {"symbol": "XYZ", "shares_outstanding": 1000, "price": 210, "currency_code": "EUR"}),
            ("/rate/add", {"code": "USD", "rate": 0.90, "date": "2023-01-02T00:00:00Z"}),
            ("/rate/add", {"code": "USD", "rate": 0.95, "date": "2023-07-03T00:00:00Z"}),
            ("/rate/add", {"code": "USD", "rate": 0.92, "date": "2024-01-02T00:00:00Z"}),
            ("/trade/add", trade("ABC", 10, 100, "2023-01-02T00:00:00Z")),
            ("/trade/add", trade("XYZ", 5, 200, "2023-03-01T00:00:00Z", code="EUR")),
            ("/price/add", {"symbol": "ABC", "price": 110, "date": "2023-07-03T00:00:00Z"}),
            ("/price/add", {"symbol": "ABC", "price": 120, "date": "2024-01-02T00:00:00Z"}),
            ("/price/add", {"symbol": "XYZ", "price": 210, "date": "2024-01-02T00:00:00Z"}),
        ]:
            self.seed(path, body)
        body = self.performance(to="2024-01-02", step="month")
        self.assertEqual(body["BaseCurrency"], "EUR")
        mid = 10 * 100 * 0.90 + 5 * 200
        end = 10 * 120 * 0.92 + 5 * 210
        self.assertClose(body["TimeWeightedReturnPercent"], ((mid - 1000) / 900 * (end / mid) - 1) * 100,
                         "time-weighted")
        self.assertClose(body["SimpleReturnPercent"], (end - 1900) / 1900 * 100, "simple")
        self.assertClose(body["Series"][6]["Value"], 10 * 110 * 0.95 + 5 * 200, "July")
        self.assertClose(body["Series"][-1]["Value"], end, "end")
        self.assertIsNotNone(body["MoneyWeightedReturnPercent"])

        # A currency without any rate: named, and the figures unknown.
        self.seed("/currency/add", {"code": "SEK", "name": "Swedish Krona"})
        self.seed("/company/add", {"symbol": "SSS", "shares_outstanding": 1, "price": 50, "currency_code": "SEK"})
        self.seed("/trade/add", trade("SSS", 1, 50, "2023-05-01T00:00:00Z", code="SEK"))
        body = self.performance(to="2024-01-02", step="month")
        self.assertEqual(body["Missing"]["Rates"], ["SEK"])
        self.assertIsNone(body["TimeWeightedReturnPercent"])
        self.assertIsNone(body["Series"][-1]["Value"])
        self.assertIsNotNone(body["Series"][0]["Value"])  # before the SEK buy


class Benchmark(PerformanceCase):
    """Buy 10 ABC @100 on 2024-01-02, ABC at 105 on 2024-12-31; the
    benchmark IDX (the BENCHMARK setting) at 100 on 2024-01-02 and 110 on
    2024-12-31."""

    server_env = {"BENCHMARK": "IDX"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for path, body in [
            ("/currency/add", {"code": "USD", "name": "US Dollar"}),
            ("/company/add", {"symbol": "ABC", "shares_outstanding": 1000, "price": 105, "currency_code": "USD"}),
            ("/company/add", {"symbol": "IDX", "shares_outstanding": 1, "price": 110, "currency_code": "USD"}),
            ("/trade/add", trade("ABC", 10, 100, "2024-01-02T00:00:00Z")),
            ("/price/add", {"symbol": "ABC", "price": 105, "date": "2024-12-31T00:00:00Z"}),
            ("/price/add", {"symbol": "IDX", "price": 100, "date": "2024-01-02T00:00:00Z"}),
            ("/price/add", {"symbol": "IDX", "price": 110, "date": "2024-12-31T00:00:00Z"}),
        ]:
            r = cls.server.post_json(path, body)
            assert r.status in (200, 201), (path, r.status, r.text)

    def test_worked_example_from_the_setting(self):
        body = self.performance(to="2024-12-31", step="month")
        self.assertEqual(list(body)[-1], "Benchmark")
        b = body["Benchmark"]
        self.assertEqual(list(b), ["Symbol", "ReturnPercent", "Series", "Missing"])
        self.assertEqual(b["Symbol"], "IDX")
        self.assertEqual(round(b["ReturnPercent"], 2), 10.00)
        self.assertEqual(b["Missing"], {"Prices": None, "Rates": None})
        # A point per point of the value series, on the same dates.
        self.assertEqual([p["Date"] for p in b["Series"]], [p["Date"] for p in body["Series"]])
        self.assertEqual(list(b["Series"][0]), ["Date", "Index", "PortfolioIndex"])
        self.assertClose(b["Series"][0]["Index"], 100, "benchmark at the start")
        self.assertClose(b["Series"][0]["PortfolioIndex"], 100, "portfolio at the start")
        self.assertClose(b["Series"][-1]["Index"], 110, "benchmark at the end")
        self.assertClose(b["Series"][-1]["PortfolioIndex"], 100 + body["TimeWeightedReturnPercent"], "portfolio")
        self.assertClose(b["Series"][-1]["PortfolioIndex"], 105, "portfolio at the end")

    def test_asked_for_none_or_another(self):
        with_it = self.performance(to="2024-12-31", step="month")
        without = self.performance(to="2024-12-31", step="month", benchmark="")
        self.assertNotIn("Benchmark", without)
        del with_it["Benchmark"]
        self.assertEqual(with_it, without)
        other = self.performance(to="2024-12-31", step="month", benchmark="ABC")["Benchmark"]
        self.assertEqual(other["Symbol"], "ABC")
        self.assertClose(other["ReturnPercent"], 5, "ABC's own price return")

    def test_unknown_symbol_is_refused(self):
        r = self.server.get("/portfolio/performance?benchmark=NOPE")
        self.assertEqual(r.status, 400)
        self.assertEqual(r.header("Content-Type"), PLAIN)
        self.assertEqual(r.text, 'company with symbol "NOPE" not found\n')

    def test_prices_that_do_not_cover_the_window(self):
        b = self.performance(**{"from": "2023-12-01", "to": "2024-12-31", "step": "month"})["Benchmark"]
        self.assertIsNone(b["ReturnPercent"])
        self.assertEqual(b["Missing"], {"Prices": ["IDX"], "Rates": None})
        self.assertTrue(all(p["Index"] is None for p in b["Series"]))
        self.assertClose(b["Series"][-1]["PortfolioIndex"], 105, "the portfolio's line stays")

    def test_the_dashboards_view_against_it(self):
        html = self.server.get("/performance/fragment?range=all").text
        self.assertIn('class="range-btn active" data-chart="value"', html)
        self.assertIn('hx-get="/performance/fragment?range=all&amp;view=benchmark"', html)
        html = self.server.get("/performance/fragment?range=all&view=benchmark").text
        self.assertIn('<svg class="chart chart-index"', html)
        self.assertNotIn("chart-value", html)
        self.assertIn('<b>IDX</b> price return <span class="perf-value up">+10.00%</span> cumulative', html)
        self.assertIn('hx-get="/performance/fragment?range=1M&amp;view=benchmark"', html)
        r = self.server.get("/performance/fragment?view=table")
        self.assertEqual(r.status, 400)
        self.assertEqual(r.text, 'unknown view "table": want "value" or "benchmark"\n')


class BenchmarkNotYetACompany(PerformanceCase):
    server_env = {"BENCHMARK": "LATER"}

    def test_named_missing_until_it_exists(self):
        self.seed("/currency/add", {"code": "USD", "name": "US Dollar"})
        self.seed("/company/add", {"symbol": "ABC", "shares_outstanding": 1000, "price": 100, "currency_code": "USD"})
        self.seed("/trade/add", trade("ABC", 10, 100, "2024-01-02T00:00:00Z"))
        b = self.performance(to="2024-12-31", step="month")["Benchmark"]
        self.assertEqual(b["Symbol"], "LATER")
        self.assertIsNone(b["ReturnPercent"])
        self.assertEqual(b["Missing"], {"Prices": ["LATER"], "Rates": None})


if __name__ == "__main__":
    unittest.main()
