"""Hardening against a stranger on the network: writes trusted to the CORS
origin only when the owner named it, requests in absolute form, and other
bounds on what a request may cost."""

import json
import re
import unittest
from urllib.parse import urlencode

from dataio_helpers import Owner, report, seeded_owner, trade
from harness import TOTP_SECRET, ServerTestCase, totp
from test_access import PASSWORD, USER, within_one_step
from test_security import Asserts, count, send, seed


class DefaultCorsOrigin(ServerTestCase, Asserts):
    """Without CORS_ORIGIN the default origin is still announced, but a page
    served from it cannot write with the owner's cookies."""

    def test_default_origin_is_announced_but_not_trusted_for_writes(self):
        seed(self.server)
        before = count(self.server, "SELECT COUNT(*) FROM currencies")
        r = send(self.server, "POST", "/currency/add", {"code": "DEF", "name": "x"},
                 [("Content-Type", "application/json"), ("Origin", "http://localhost:8081")])
        self.assertError(r, 403, "cross-site request refused")
        self.assertEqual(r.header("Access-Control-Allow-Origin"), "http://localhost:8081")
        self.assertEqual(count(self.server, "SELECT COUNT(*) FROM currencies"), before)


class ExplicitCorsOrigin(ServerTestCase, Asserts):
    server_env = {"CORS_ORIGIN": "http://localhost:8081"}

    def test_the_same_origin_set_explicitly_may_write(self):
        seed(self.server)
        r = send(self.server, "POST", "/currency/add", {"code": "EXP", "name": "x"},
                 [("Content-Type", "application/json"), ("Origin", "http://localhost:8081")])
        self.assertStored(r)


class AbsoluteForm(ServerTestCase):
    """The request line's authority is checked like the Host header."""

    def test_authority_of_the_request_line_is_checked(self):
        port = self.server.port
        cases = [("http://evil.example/health", 421), (f"http://evil.example:{port}/health", 421),
                 ("http://user@localhost/health", 421), (f"http://localhost:{port}/health", 200),
                 (f"http://127.0.0.1:{port}/health?x=1", 200), ("/health", 200)]
        for target, status in cases:
            with self.subTest(target=target):
                reply = self.server.raw(f"GET {target} HTTP/1.1\r\nHost: localhost\r\n"
                                        "Connection: close\r\n\r\n".encode())
                self.assertTrue(reply.startswith(f"HTTP/1.1 {status} ".encode()), reply[:80])


class StoredBounds(ServerTestCase):
    """Dates far away and prices or rates near zero are refused on every
    route that stores them, so no later read meets them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.owner = Owner(cls.server)
        cls.owner.seed()
        r = cls.owner.json("POST", "/trade/add", trade())
        assert r.status == 200, r.body
        cls.trade_id = json.loads(cls.owner.get("/trade/records").body)[0]["ID"]

    def routes(self, date):
        """(name, method, path, body) for every write route that takes a date."""
        return [
            ("trade", "POST", "/trade/add", trade(date=date)),
            ("dividend", "POST", "/trade/add", trade(type_=2, date="2024-05-01T00:00:00Z", payment_date=date)),
            ("edit", "PUT", f"/trade/{self.trade_id}", trade(date=date)),
            ("price", "POST", "/price/add", {"symbol": "SAP", "price": 1, "date": date}),
            ("rate", "POST", "/rate/add", {"code": "EUR", "rate": 1.1, "date": date}),
        ]

    def test_dates_out_of_range_are_refused(self):
        for date in ["0000-01-01T00:00:00Z", "1899-12-31T23:59:59Z", "2200-01-01T00:00:00Z"]:
            for name, method, path, body in self.routes(date):
                with self.subTest(route=name, date=date):
                    r = self.owner.json(method, path, body)
                    # A trade's date past the range is in the future, refused as such.
                    future = date.startswith("2200") and name in ("trade", "edit")
                    self.assertEqual((r.status, r.text), (400, "failed to validate trade: date cannot be in the future\n"
                                                          if future else "date out of range\n"))
            with self.subTest(route="import", date=date):
                r = self.owner.import_csv(f"date,type,symbol,shares,price,currency\n{date},buy,SAP,1,1,EUR\n",
                                          dry_run=True)
                self.assertEqual(r.status, 400, r.body)
                message = "date cannot be in the future" if date.startswith("2200") else "date out of range"
                self.assertEqual(json.loads(r.body)["Errors"], [{"Row": 2, "Column": "date", "Message": message}])
        for name, method, path, body in self.routes("1900-01-01T00:00:00Z"):
            with self.subTest(route=name, date="1900-01-01"):
                self.assertIn(self.owner.json(method, path, body).status, (200, 201))

    def test_import_report_names_what_it_left_out(self):
        r = self.owner.import_csv("date,type,symbol,shares,price,currency\n" + "x\n" * 200, dry_run=True)
        self.assertEqual(r.status, 400)
        got = json.loads(r.body)
        self.assertEqual((len(got["Errors"]), got["MoreErrors"], got["Rows"]), (100, 200 * 2 - 100, 200))
        self.assertNotIn("MoreWarnings", got)

    def test_prices_and_rates_near_zero_are_refused(self):
        cases = [("/price/add", {"symbol": "SAP", "price": 1e-300}, "price is out of range"),
                 ("/rate/add", {"code": "EUR", "rate": 1e-300}, "rate is out of range"),
                 ("/trade/add", trade(price=1e-10), "price is out of range"),
                 ("/company/add", {"symbol": "TINY", "shares_outstanding": 1, "price": 1e-10, "currency_code": "EUR"},
                  "price is out of range")]
        for path, body, message in cases:
            with self.subTest(path=path):
                r = self.owner.json("POST", path, body)
                self.assertEqual((r.status, r.text), (400, message + "\n"))
        self.assertEqual(self.owner.json("POST", "/rate/add", {"code": "EUR", "rate": 1e-9}).status, 201)


class SeriesWindow(ServerTestCase):
    def test_a_window_of_more_than_20000_points_is_refused(self):
        cases = [("from=0000-01-01&to=9999-12-31&step=day", 400), ("from=1900-01-01&to=2199-12-31&step=day", 400),
                 ("from=1900-01-01&to=2199-12-31&step=month", 200), ("from=2024-01-01&to=2024-12-31", 200)]
        for query, status in cases:
            with self.subTest(query=query):
                r = self.server.get("/portfolio/performance?" + query)
                self.assertEqual(r.status, status, r.body[:200])
                if status == 400:
                    self.assertEqual(r.text, "too many points: use a longer step or a shorter window\n")


class ExportFormulas(unittest.TestCase):
    def test_text_cells_that_a_spreadsheet_would_run_are_guarded_and_read_back(self):
        source = seeded_owner(self)
        symbols = ["=HYPERLINK(\"http://x\")", "+1+1", "-X", "@SUM(1)", "'=Y", "'Z"]
        for symbol in symbols:
            self.assertEqual(source.json("POST", "/trade/add", trade(symbol, 1, 2)).status, 200)
        # A negative number would be a number cell; shares and prices here are positive.
        div = trade("@D", 1, 12.5, type_=2, tax_amount=1.875, net_value=10.625, payment_date="2024-06-01T00:00:00Z")
        self.assertEqual(source.json("POST", "/trade/add", div).status, 200)
        trades_csv = source.get("/export/trades.csv").text
        dividends_csv = source.get("/export/dividends.csv").text
        self.assertEqual(trades_csv.splitlines()[1:],
                         ['2024-05-01T12:00:00Z,buy,"\'=HYPERLINK(""http://x"")",1,2,EUR,0,0,Main',
                          "2024-05-01T12:00:00Z,buy,'+1+1,1,2,EUR,0,0,Main", "2024-05-01T12:00:00Z,buy,'-X,1,2,EUR,0,0,Main",
                          "2024-05-01T12:00:00Z,buy,'@SUM(1),1,2,EUR,0,0,Main",
                          "2024-05-01T12:00:00Z,buy,''=Y,1,2,EUR,0,0,Main",
                          "2024-05-01T12:00:00Z,buy,'Z,1,2,EUR,0,0,Main"])
        self.assertEqual(dividends_csv.splitlines()[1],
                         "2024-06-01T00:00:00Z,dividend,'@D,12.5,1.875,0,10.625,EUR,0,Main")
        target = seeded_owner(self)
        for text in (trades_csv, dividends_csv):
            r = target.import_csv(text)
            self.assertEqual(r.status, 201, r.body)
        self.assertEqual(target.listed("/trade/list"), source.listed("/trade/list"))
        self.assertEqual([t["Symbol"] for t in target.listed("/trade/list")], symbols)
        self.assertEqual(target.get("/export/trades.csv").text, trades_csv)
        self.assertEqual(target.get("/export/dividends.csv").text, dividends_csv)


def peak_kib(server):
    """The server's peak resident memory so far (VmHWM), in KiB."""
    with open(f"/proc/{server.proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


class LoginForm(ServerTestCase):
    def test_a_body_of_a_million_empty_fields_costs_about_its_size(self):
        body = b"a&" * (10485760 // 2)
        before = peak_kib(self.server)
        r = self.server.request("POST", "/auth/login", body=body,
                                headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((r.status, r.text), (400, "form value is empty\n"))
        # Each field kept would cost some fifty bytes: over 250 MiB for these.
        self.assertLess(peak_kib(self.server) - before, 120 * 1024)


def login(server, password, code_at=None, headers=()):
    body = urlencode({"username": USER, "password": password,
                      "auth_code": totp(TOTP_SECRET, code_at) if code_at else "000000"})
    return send(server, "POST", "/auth/login", body,
                [("Content-Type", "application/x-www-form-urlencoded")] + list(headers))


DEVICE = re.compile(r"^device=([A-Za-z0-9_-]+\.[A-Za-z0-9_=-]+); Path=/auth/login; Max-Age=34560000; "
                    r"HttpOnly; Secure; SameSite=Strict$")


class DeviceCookie(ServerTestCase):
    """Strangers guessing from the owner's address hold that address back;
    the browser the owner logged in with is not held back with it."""
    server_env = {"LOGIN_GUARD": "on"}

    def test_a_logged_in_browser_is_not_held_back_by_strangers(self):
        first = within_one_step(lambda t: login(self.server, PASSWORD, t))
        self.assertEqual(first.status, 200, first.body)
        cookies = first.header_all("Set-Cookie")
        self.assertEqual(len(cookies), 2, cookies)
        self.assertTrue(cookies[0].startswith("session="))
        m = DEVICE.match(cookies[1])
        self.assertIsNotNone(m, cookies[1])
        device = [("Cookie", "device=" + m.group(1))]
        for _ in range(5):
            self.assertEqual(login(self.server, "guess").status, 401)
        self.assertEqual(login(self.server, "guess").status, 429)
        self.assertEqual(login(self.server, PASSWORD, headers=[("Cookie", "device=x.y")]).status, 429)
        # Checked, not held back: the code's step has logged in already.
        r = within_one_step(lambda t: login(self.server, PASSWORD, t, device))
        self.assertEqual((r.status, r.text), (401, "invalid auth code\n"))
        for _ in range(9):
            self.assertEqual(login(self.server, "guess", headers=device).status, 401)
        self.assertEqual(login(self.server, "guess", headers=device).status, 429)


class TrustedProxies(ServerTestCase):
    server_env = {"LOGIN_GUARD": "on", "TRUSTED_PROXIES": "10.0.0.0/8, 127.0.0.1"}

    def test_clients_behind_the_proxy_are_told_apart(self):
        stranger = [("X-Forwarded-For", "203.0.113.9")]
        for _ in range(5):
            self.assertEqual(login(self.server, "guess", headers=stranger).status, 401)
        self.assertEqual(login(self.server, "guess", headers=stranger).status, 429)
        # Another client of the proxy, and the same one named by a second hop of ours.
        self.assertEqual(login(self.server, "guess", headers=[("X-Forwarded-For", "198.51.100.4")]).status, 401)
        self.assertEqual(login(self.server, "guess", headers=[("Forwarded", "for=198.51.100.5")]).status, 401)
        self.assertEqual(login(self.server, "guess", headers=[("X-Forwarded-For", "203.0.113.9, 10.1.1.1")]).status,
                         429)


class UntrustedForwarding(ServerTestCase):
    server_env = {"LOGIN_GUARD": "on"}

    def test_forwarded_headers_of_any_other_peer_are_ignored(self):
        for n in range(5):
            r = login(self.server, "guess", headers=[("X-Forwarded-For", f"203.0.113.{n}")])
            self.assertEqual(r.status, 401)
        self.assertEqual(login(self.server, "guess", headers=[("X-Forwarded-For", "203.0.113.99")]).status, 429)


if __name__ == "__main__":
    unittest.main()
