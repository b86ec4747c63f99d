"""The dashboard's table, count and summary fragments, seeded through the
JSON API, and the rows they show when the store cannot be read."""

import re
import unittest
from collections import Counter

from harness import ServerTestCase
from test_health import make_unusable

PLAIN = "text/plain; charset=utf-8"
DASH = "\u2014"
DATE = "2024-05-01T12:00:00Z"
DATA_ROUTES = ["/positions/fragment", "/company/fragment", "/summary/fragment", "/trade/fragment", "/trade/count"]


def position_row(symbol, code, shares, cost, weight, width):
    return ("<tr>\n"
            f'                <td><span class="ticker">{symbol}</span></td>\n'
            f'                <td><span class="currency-badge">{code}</span></td>\n'
            f"                <td>{shares}</td>\n"
            f"                <td>{cost}</td>\n"
            f'                <td><div class="weight-cell">{weight}%\n'
            '                    <div class="weight-bar-track">\n'
            f'                        <div class="weight-bar-fill" style="width:{width}%"></div>\n'
            "                    </div>\n"
            "                </div></td>\n"
            "            </tr>")


def company_row(symbol, code, price, shares, cap):
    return ("<tr>\n"
            f'\t\t\t<td><span class="ticker">{symbol}</span></td>\n'
            f"\t\t\t<td>{code}</td>\n"
            f"\t\t\t<td>{price}</td>\n"
            f"\t\t\t<td>{shares}</td>\n"
            f"\t\t\t<td>{cap}</td>\n"
            "\t\t\t</tr>")


def trade_row(symbol, label, code, date, buy, shares, price):
    cls, direction = ("dir-buy", "BUY") if buy else ("dir-sell", "SELL")
    return ("<tr>\n"
            f'                <td><span class="trade-ticker">{symbol}</span></td>\n'
            f"                <td>{label}</td>\n"
            f"                <td>{code}</td>\n"
            f"                <td>{date}</td>\n"
            f'                <td class="{cls}">{direction}</td>\n'
            f"                <td>{shares}</td>\n"
            f"                <td>{price}</td>\n"
            "            </tr>")


def state_row(colspan, text):
    return f'<tr class="state-row"><td colspan="{colspan}">{text}</td></tr>'


def split_rows(testcase, body):
    """The body's rows; the body must be nothing but rows."""
    rows = re.findall(r"<tr>.*?</tr>", body, re.S)
    testcase.assertEqual("".join(rows), body)
    return rows


def cards(testcase, body):
    """(label, value) of the summary's cards, in order."""
    testcase.assertTrue(body.startswith('<div class="cards">') and body.endswith("</div>"), body)
    found = re.findall(r'<div class="card">\s*<p class="card-label">([^<]*)</p>\s*'
                       r'<p class="card-value[^"]*">([^<]*)</p>\s*</div>', body)
    testcase.assertEqual(body.count('<div class="card">'), len(found), body)
    return found


def summary(positions, shares, trades, currencies):
    return [("Positions", positions), ("Total Shares", shares), ("Total Trades", trades),
            ("Currencies", currencies)]


class FragmentCase(ServerTestCase):
    def fragment(self, path, method="GET", body=None):
        """The fragment's body, after the checks every fragment reply shares."""
        r = self.server.request(method, path, body=body)
        self.assertEqual(r.status, 200, (path, r.body))
        self.assertEqual(r.header_all("Content-Type"), [PLAIN], path)
        return r.text


class SeededFragments(FragmentCase):
    """One server, seeded step by step; each test builds on the ones before it."""

    def seed(self, path, payload, status, reply=None):
        r = self.server.post_json(path, payload)
        self.assertEqual(r.status, status, (path, payload, r.body))
        if reply is not None:
            self.assertEqual(r.text, reply)

    def company(self, symbol, shares, price, code):
        self.seed("/company/add", {"symbol": symbol, "shares_outstanding": shares, "price": price,
                                   "currency_code": code}, 201)

    def trade(self, symbol, shares, price, code, buy=True, product=0):
        self.seed("/trade/add", {"symbol": symbol, "shares": shares, "product": product, "type": 0 if buy else 1,
                                 "price": price, "currency_code": code, "date": DATE}, 200,
                  '{"position_update":true,"success":true}\n')

    def positions(self):
        """Position rows by ticker; the store returns them in no set order."""
        rows = split_rows(self, self.fragment("/positions/fragment"))
        tickers = [re.search(r'<span class="ticker">([^<]*)</span>', row)[1] for row in rows]
        self.assertEqual(len(set(tickers)), len(tickers), tickers)
        return dict(zip(tickers, rows))

    def assertTrades(self, want):
        self.assertEqual(Counter(split_rows(self, self.fragment("/trade/fragment"))), Counter(want))

    def test_01_empty_states(self):
        cases = [
            ("/positions/fragment", state_row(5, "no positions")),
            ("/company/fragment", state_row(5, "no positions")),
            ("/trade/fragment", state_row(7, "no trades")),
            ("/trade/count", "0 trades"),
        ]
        for path, want in cases:
            with self.subTest(path):
                self.assertEqual(self.fragment(path), want)
        self.assertEqual(cards(self, self.fragment("/summary/fragment")), summary("0", "0", "0", "0"))

    def test_02_one_row_of_each_kind(self):
        for code in ("USD", "EUR", "CHF"):
            self.seed("/currency/add", {"code": code, "name": code + " name"}, 201)
        self.company("AAA", 300, 2.5, "USD")
        self.trade("AAA", 1, 1.0, "USD")
        cases = [
            ("/positions/fragment", position_row("AAA", "USD", "1", "1.00", "100.0", "100")),
            ("/company/fragment", company_row("AAA", "USD", "2.50", "300", "750.00")),
            ("/trade/fragment", trade_row("AAA", "Stock", "USD", "2024-05-01", True, "1.00", "1.00")),
            ("/trade/count", "1 trade"),
        ]
        for path, want in cases:
            with self.subTest(path):
                self.assertEqual(self.fragment(path), want)

    def test_03_weights_follow_cost_bases(self):
        self.company("BBB", 10, 3.0, "EUR")
        self.trade("BBB", 1, 3.0, "EUR")
        self.assertEqual(self.positions(), {
            "AAA": position_row("AAA", "USD", "1", "1.00", "25.0", "25"),
            "BBB": position_row("BBB", "EUR", "1", "3.00", "75.0", "75"),
        })
        self.assertEqual(self.fragment("/trade/count"), "2 trades")

    def test_04_zero_cost_basis(self):
        self.company("ZZZ", 5, 2.0, "USD")
        self.trade("ZZZ", 4, 2.0, "USD", product=1)
        self.trade("ZZZ", 4, 2.0, "USD", buy=False, product=1)
        self.assertEqual(self.positions(), {
            "AAA": position_row("AAA", "USD", "1", "1.00", "25.0", "25"),
            "BBB": position_row("BBB", "EUR", "1", "3.00", "75.0", "75"),
            "ZZZ": position_row("ZZZ", "USD", "0", DASH, "0.0", "0"),
        })
        self.assertTrades([
            trade_row("AAA", "Stock", "USD", "2024-05-01", True, "1.00", "1.00"),
            trade_row("BBB", "Stock", "EUR", "2024-05-01", True, "1.00", "3.00"),
            trade_row("ZZZ", "Call Option", "USD", "2024-05-01", True, "4.00", "2.00"),
            trade_row("ZZZ", "Call Option", "USD", "2024-05-01", False, "4.00", "2.00"),
        ])
        self.assertEqual(self.fragment("/trade/count"), "4 trades")

    def test_05_markup_in_symbols_is_escaped(self):
        self.company("Q<&>", 2, 1.0, "EUR")
        self.trade("Q<&>", 1, 6.0, "EUR")
        shown = "Q&lt;&amp;&gt;"
        self.assertEqual(self.positions(), {
            "AAA": position_row("AAA", "USD", "1", "1.00", "10.0", "10"),
            "BBB": position_row("BBB", "EUR", "1", "3.00", "30.0", "30"),
            "ZZZ": position_row("ZZZ", "USD", "0", DASH, "0.0", "0"),
            shown: position_row(shown, "EUR", "1", "6.00", "60.0", "60"),
        })
        self.assertIn(company_row(shown, "EUR", "1.00", "2", "2.00"), self.fragment("/company/fragment"))
        self.assertIn(trade_row(shown, "Stock", "EUR", "2024-05-01", True, "1.00", "6.00"),
                      self.fragment("/trade/fragment"))
        self.assertEqual(len(split_rows(self, self.fragment("/company/fragment"))), 4)
        self.assertEqual(self.fragment("/trade/count"), "5 trades")

    def test_06_summary_figures(self):
        # Four positions holding 1 + 1 + 0 + 1 shares, five trades, and two of
        # the three stored currencies in use.
        self.assertEqual(cards(self, self.fragment("/summary/fragment")), summary("4", "3", "5", "2"))

    def test_07_any_method_gets_the_same_reply(self):
        for path in DATA_ROUTES:
            with self.subTest(path):
                self.assertEqual(self.fragment(path + "?page=2", "POST", body='{"symbol":"AAA"}'),
                                 self.fragment(path))


class StoreErrors(FragmentCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server
        replies = [s.post_json("/currency/add", {"code": "USD", "name": "US dollar"}),
                   s.post_json("/company/add", {"symbol": "AAA", "shares_outstanding": 1, "price": 1,
                                                "currency_code": "USD"}),
                   s.post_json("/trade/add", {"symbol": "AAA", "shares": 1, "product": 0, "type": 0, "price": 1,
                                              "currency_code": "USD", "date": DATE})]
        if [r.status for r in replies] != [201, 201, 200]:
            raise RuntimeError(f"seeding failed: {[r.body for r in replies]}")
        make_unusable(s)

    def test_failures_stay_in_the_table(self):
        failed = "load failed: file is not a database"
        cases = [
            ("/positions/fragment", state_row(5, failed)),
            ("/company/fragment", state_row(5, failed)),
            ("/trade/fragment", state_row(7, failed)),
            ("/trade/count", DASH),
        ]
        for path, want in cases:
            with self.subTest(path):
                self.assertEqual(self.fragment(path), want)
        self.assertEqual(cards(self, self.fragment("/summary/fragment")), summary(DASH, DASH, DASH, DASH))


if __name__ == "__main__":
    unittest.main()
