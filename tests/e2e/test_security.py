"""The access rules over real HTTP: the owner on every write route, refused
cross-site and rebinding requests, the login throttle and one-use codes,
logout, size limits on what is stored, and the security headers."""

import base64
import hashlib
import http.client
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import tempfile
import time
import unittest
from urllib.parse import urlencode

from harness import TOTP_SECRET, Reply, Server, ServerTestCase, run_once, totp
from test_access import CLEARING_COOKIE, LOGIN_COOKIE, PASSWORD, USER, log_in, within_one_step

TOKEN = "test-token-" + "x" * 32
PLAIN = "text/plain; charset=utf-8"
FORM = "application/x-www-form-urlencoded"
NOW = "2024-05-01T12:00:00Z"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


# Every route that writes, with a body that stores one row when accepted
# (made unique by n) and the query that counts those rows. Routes added
# later belong here too.
def _trade(n):
    return {"symbol": "SEC", "shares": 1 + n, "product": 0, "type": 0, "price": 2.5,
            "currency_code": "USD", "date": NOW}


def _instant(n):
    return f"2024-01-01T{n // 3600:02d}:{n // 60 % 60:02d}:{n % 60:02d}Z"


def _revenue(n):
    return {"company_id": 1, "currency_id": 1, "period_type": "Y", "year": 2020, "index": 0,
            "category": f"cat-{n}", "value": 1.5}


WRITE_ROUTES = [
    ("/currency/add", lambda n: {"code": f"C{n:02d}", "name": "Test"}, "SELECT count(*) FROM currencies"),
    ("/company/add", lambda n: {"symbol": f"CO{n}", "shares_outstanding": 10, "price": 2.0,
                                "currency_code": "USD", "currency_id": 1}, "SELECT count(*) FROM companies"),
    ("/trade/add", _trade, "SELECT count(*) FROM trades"),
    ("/add/revenue/entry", _revenue, "SELECT count(*) FROM revenue_entries"),
    ("/api/v1/revenue/add", _revenue, "SELECT count(*) FROM revenue_entries"),
    ("/price/add", lambda n: {"symbol": "SEC", "price": 1 + n, "date": _instant(n)}, "SELECT count(*) FROM prices"),
    ("/rate/add", lambda n: {"code": "EUR", "rate": 1 + n / 100, "date": _instant(n)}, "SELECT count(*) FROM rates"),
]


def query(server, sql):
    conn = sqlite3.connect(os.path.join(server.dir, "app.db"))
    try:
        return conn.execute(sql).fetchall()
    finally:
        conn.close()


def count(server, sql):
    return query(server, sql)[0][0]


def send(server, method, path, body=None, headers=(), source=None, skip_host=False):
    """A request whose headers are a list of pairs (names may repeat, Host
    may be given), optionally from another loopback source address."""
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10,
                                      source_address=(source, 0) if source else None)
    try:
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        if isinstance(body, str):
            body = body.encode()
        conn.putrequest(method, path, skip_host=skip_host, skip_accept_encoding=True)
        for name, value in headers:
            conn.putheader(name, value)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        resp = conn.getresponse()
        return Reply(resp.status, resp.getheaders(), resp.read())
    finally:
        conn.close()


def seed(server):
    """USD (id 1), EUR (id 2) and the company SEC (id 1), written with the
    token when one is needed."""
    auth = [("Authorization", "Bearer " + TOKEN), ("Content-Type", "application/json")]
    for code, name in (("USD", "US Dollar"), ("EUR", "Euro")):
        r = send(server, "POST", "/currency/add", {"code": code, "name": name}, auth)
        assert r.status == 201, r.body
    r = send(server, "POST", "/company/add", {"symbol": "SEC", "shares_outstanding": 100, "price": 2.5,
                                               "currency_id": 1}, auth)
    assert r.status == 201, r.body


class Asserts(unittest.TestCase):
    def assertError(self, reply, status, message):
        self.assertEqual((reply.status, reply.text), (status, message + "\n"))
        self.assertEqual(reply.header("Content-Type"), PLAIN)

    def assertStored(self, reply):
        self.assertIn(reply.status, (200, 201), reply.body)


class OwnerOnWrites(ServerTestCase, Asserts):
    server_env = {"API_TOKEN": TOKEN}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        seed(cls.server)
        cls.token = log_in(cls.server, TOTP_SECRET)

    def test_every_write_route_needs_a_session_or_the_token(self):
        strangers = [
            ("no credentials", []),
            ("a wrong token", [("Authorization", "Bearer wrong")]),
            ("the token with one byte less", [("Authorization", "Bearer " + TOKEN[:-1])]),
            ("the token as Basic", [("Authorization", "Basic " + TOKEN)]),
            ("an unknown session", [("Cookie", "session=" + "A" * 43 + "=")]),
        ]
        owners = [
            ("the token", [("Authorization", "Bearer " + TOKEN)]),
            ("the token, scheme in other case", [("Authorization", "bearer " + TOKEN)]),
            ("a session", [("Cookie", "session=" + self.token)]),
        ]
        n = 0
        for path, body, rows in WRITE_ROUTES:
            for what, headers in strangers:
                with self.subTest(path=path, who=what):
                    before = count(self.server, rows)
                    n += 1
                    r = send(self.server, "POST", path, body(n), [("Content-Type", "application/json")] + headers)
                    self.assertError(r, 401, "authentication required")
                    self.assertEqual(r.header("WWW-Authenticate"), "Bearer")
                    self.assertEqual(count(self.server, rows), before)
            for what, headers in owners:
                with self.subTest(path=path, who=what):
                    before = count(self.server, rows)
                    n += 1
                    r = send(self.server, "POST", path, body(n), [("Content-Type", "application/json")] + headers)
                    self.assertStored(r)
                    self.assertEqual(count(self.server, rows), before + 1)

    def test_reads_and_the_way_in_stay_open(self):
        for path in ["/", "/trade/list", "/positions/list", "/company/list", "/positions/fragment", "/health",
                     "/login", "/styles/login"]:
            with self.subTest(path=path):
                self.assertEqual(send(self.server, "GET", path).status, 200)
        # A login needs no token.
        r = within_one_step(lambda t: send(self.server, "POST", "/auth/login", urlencode(
            {"username": USER, "password": PASSWORD, "auth_code": totp(TOTP_SECRET, t)}),
            [("Content-Type", FORM)]))
        self.assertEqual(r.status, 200, r.body)

    def test_no_warning_when_the_token_is_set(self):
        self.assertNotIn("API_TOKEN is not set", self.server.stderr_text())


class OpenApiWithoutToken(ServerTestCase, Asserts):
    def test_writes_are_open_and_start_up_says_so(self):
        seed(self.server)
        for n, (path, body, rows) in enumerate(WRITE_ROUTES):
            with self.subTest(path=path):
                before = count(self.server, rows)
                self.assertStored(self.server.post_json(path, body(n)))
                self.assertEqual(count(self.server, rows), before + 1)
        lines = [l for l in self.server.stderr_text().splitlines() if "API_TOKEN" in l]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Warning: API_TOKEN is not set, "
                                   r"so every client may write through the API$")


class CrossSite(ServerTestCase, Asserts):
    server_env = {"CORS_ORIGIN": "http://tools.example:9000"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        seed(cls.server)

    def test_writes_from_other_sites_are_refused(self):
        own = f"127.0.0.1:{self.server.port}"
        refused = [
            ("another site", [("Origin", "http://evil.example")]),
            ("the own host on another port", [("Origin", f"http://127.0.0.1:{self.server.port + 1}")]),
            ("an opaque origin", [("Origin", "null")]),
            ("another site with a matching Sec-Fetch-Site", [("Origin", "http://evil.example"),
                                                             ("Sec-Fetch-Site", "same-origin")]),
            ("Sec-Fetch-Site alone", [("Sec-Fetch-Site", "cross-site")]),
            ("the own origin but a cross-site fetch", [("Origin", "http://" + own), ("Sec-Fetch-Site", "cross-site")]),
        ]
        accepted = [
            ("the own origin", [("Origin", "http://" + own)]),
            ("the own origin over https (a proxy in front)", [("Origin", "https://" + own)]),
            ("the own origin, other letter case", [("Origin", "http://LOCALHOST:%d" % self.server.port),
                                                  ("Host", "localhost:%d" % self.server.port)]),
            ("the CORS origin", [("Origin", "http://tools.example:9000")]),
            ("the CORS origin, even if cross-site", [("Origin", "http://tools.example:9000"),
                                                    ("Sec-Fetch-Site", "cross-site")]),
            ("a same-site fetch", [("Sec-Fetch-Site", "same-site")]),
            ("a same-origin fetch", [("Sec-Fetch-Site", "same-origin")]),
            ("no Origin at all", []),
        ]
        n = 0
        for path, body, rows in WRITE_ROUTES:
            for what, headers in refused + accepted:
                with self.subTest(path=path, case=what):
                    before = count(self.server, rows)
                    n += 1
                    skip = any(h[0] == "Host" for h in headers)
                    r = send(self.server, "POST", path, body(n), [("Content-Type", "text/plain")] + headers,
                             skip_host=skip)
                    if (what, headers) in refused:
                        self.assertError(r, 403, "cross-site request refused")
                        self.assertEqual(count(self.server, rows), before)
                    else:
                        self.assertStored(r)
                        self.assertEqual(count(self.server, rows), before + 1)

    def test_login_and_logout_refuse_other_sites_too(self):
        for path in ["/auth/login", "/auth/logout"]:
            with self.subTest(path=path):
                r = send(self.server, "POST", path, "username=a&password=b&auth_code=1",
                         [("Content-Type", FORM), ("Origin", "http://evil.example")])
                self.assertError(r, 403, "cross-site request refused")

    def test_reads_from_other_sites_are_served(self):
        r = send(self.server, "GET", "/trade/list", headers=[("Origin", "http://evil.example"),
                                                              ("Sec-Fetch-Site", "cross-site")])
        self.assertEqual(r.status, 200)


class Rebinding(ServerTestCase, Asserts):
    server_env = {"ALLOWED_HOSTS": "portfolio.example, proxy.example:443"}

    def test_only_names_of_this_server_are_served(self):
        port = self.server.port
        served = ["localhost", f"localhost:{port}", f"127.0.0.1:{port}", "127.0.0.2", f"[::1]:{port}",
                  "[0:0:0:0:0:0:0:1]", "app.localhost", socket.gethostname(), "LOCALHOST.",
                  "portfolio.example", "Portfolio.Example:8443", "proxy.example"]
        refused = ["evil.example", f"evil.example:{port}", "127.0.0.1.evil.example", "localhost.evil.example",
                   "portfolio.example.evil", "", "local host", "[::1", "localhost:port"]
        for host in served + refused:
            for method, path in [("GET", "/trade/list"), ("POST", "/currency/add"), ("OPTIONS", "/admin")]:
                with self.subTest(host=host, method=method):
                    r = send(self.server, method, path, {"code": "RB", "name": "x"} if method == "POST" else None,
                             [("Host", host), ("Content-Type", "application/json")], skip_host=True)
                    if host in served:
                        self.assertNotEqual(r.status, 421, r.body)
                    else:
                        self.assertError(r, 421, "misdirected request")
        self.assertEqual(count(self.server, "SELECT count(*) FROM currencies WHERE code = 'RB'"), 1)

    def test_interface_addresses_are_served(self):
        out = subprocess.run(["ip", "-o", "addr"], capture_output=True, text=True).stdout if shutil.which("ip") else ""
        addresses = re.findall(r"inet6? ([0-9a-f.:]+)/", out)
        if not addresses:
            self.skipTest("no interface list here")
        for a in addresses:
            with self.subTest(address=a):
                host = f"[{a}]" if ":" in a else a
                r = send(self.server, "GET", "/health", headers=[("Host", host)], skip_host=True)
                self.assertEqual(r.status, 200)

    def test_two_host_headers_are_refused(self):
        r = send(self.server, "GET", "/health", headers=[("Host", "localhost"), ("Host", "evil.example")],
                 skip_host=True)
        self.assertError(r, 400, "more than one Host header")


def login_from(server, source, password=PASSWORD, code=None):
    body = urlencode({"username": USER, "password": password, "auth_code": code or "000000"})
    return send(server, "POST", "/auth/login", body, [("Content-Type", FORM)], source=source)


class GuardedServer(Asserts):
    """Each test gets its own server with the login guard on."""

    def setUp(self):
        self.server = Server(env={"LOGIN_GUARD": None})
        self.server.start()
        self.addCleanup(self.server.__exit__)


class Throttle(GuardedServer):
    def assertThrottled(self, reply, seconds):
        self.assertError(reply, 429, f"too many attempts, try again in {seconds} s")
        self.assertEqual(reply.header("Retry-After"), str(seconds))

    def test_back_off_doubles_and_a_success_resets_it(self):
        a = "127.0.0.7"
        for _ in range(5):
            self.assertError(login_from(self.server, a, password="wrong"), 401, "username or password is not valid")
        self.assertThrottled(login_from(self.server, a, password="wrong"), 1)
        # Checked before the credentials: the right ones learn nothing either.
        self.assertThrottled(within_one_step(lambda t: login_from(self.server, a, code=totp(TOTP_SECRET, t))), 1)
        # Another address is not held back.
        self.assertError(login_from(self.server, "127.0.0.8", password="wrong"), 401,
                         "username or password is not valid")
        time.sleep(1.1)
        self.assertError(login_from(self.server, a, password="wrong"), 401, "username or password is not valid")
        self.assertThrottled(login_from(self.server, a, password="wrong"), 2)
        time.sleep(2.1)
        self.assertError(login_from(self.server, a), 401, "invalid auth code")
        self.assertThrottled(login_from(self.server, a), 4)
        time.sleep(4.1)
        r = within_one_step(lambda t: login_from(self.server, a, code=totp(TOTP_SECRET, t)))
        self.assertEqual(r.status, 200, r.body)
        # The streak starts over.
        for _ in range(5):
            self.assertError(login_from(self.server, a, password="wrong"), 401, "username or password is not valid")
        self.assertThrottled(login_from(self.server, a, password="wrong"), 1)

    def test_a_global_cap_stops_guesses_spread_over_addresses(self):
        seen = None
        for i in range(2, 200):
            r = login_from(self.server, f"127.0.1.{i}", password="wrong")
            if r.status == 429:
                seen = i
                break
            self.assertError(r, 401, "username or password is not valid")
        self.assertIsNotNone(seen, "no attempt was held back")
        # Every address had failed once only, far below its own limit.
        self.assertGreater(seen, 2)
        self.assertRegex(r.text, r"^too many attempts, try again in 1 s\n$")
        self.assertEqual(r.header("Retry-After"), "1")

    def test_empty_fields_are_not_counted(self):
        for _ in range(8):
            r = send(self.server, "POST", "/auth/login", "username=a&password=b",
                     [("Content-Type", FORM)], source="127.0.0.9")
            self.assertError(r, 400, "form value is empty")


class OneUseCodes(GuardedServer):
    def test_a_code_logs_in_once(self):
        def twice(t):
            code = totp(TOTP_SECRET, t)
            first = login_from(self.server, "127.0.0.11", code=code)
            second = login_from(self.server, "127.0.0.12", code=code)
            return first, second
        first, second = within_one_step(twice)
        self.assertEqual(first.status, 200, first.body)
        self.assertError(second, 401, "invalid auth code")
        self.assertEqual(second.header_all("Set-Cookie"), [])


class GuardSettings(unittest.TestCase):
    def test_warning_when_the_guard_is_off(self):
        with Server() as s:
            lines = [l for l in s.stderr_text().splitlines() if "LOGIN_GUARD" in l]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Warning: LOGIN_GUARD=off, "
                                   r"so logins are not throttled and codes may be reused$")

    def test_no_warning_when_on(self):
        with Server(env={"LOGIN_GUARD": None}) as s:
            self.assertNotIn("LOGIN_GUARD", s.stderr_text())

    def test_unknown_values_stop_start_up(self):
        for name, value, message in [("LOGIN_GUARD", "of", "LOGIN_GUARD must be on or off"),
                                     ("DASHBOARD_PUBLIC", "nope", "DASHBOARD_PUBLIC must be true or false")]:
            with self.subTest(name=name):
                status, _, err = run_once(env={name: value})
                self.assertEqual(status, 1)
                self.assertRegex(err, r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Invalid setting: " + message + "\n$")


class Logout(ServerTestCase, Asserts):
    def test_logout_ends_the_session(self):
        cases = [("a plain form", [], 303), ("htmx", [("HX-Request", "true")], 200)]
        for what, headers, status in cases:
            with self.subTest(what):
                token = log_in(self.server, TOTP_SECRET)
                other = log_in(self.server, TOTP_SECRET)
                r = send(self.server, "POST", "/auth/logout", headers=[("Cookie", "session=" + token)] + headers)
                self.assertEqual(r.status, status)
                self.assertEqual(r.header_all("Set-Cookie"), [CLEARING_COOKIE])
                if status == 303:
                    self.assertEqual(r.header("Location"), "/login")
                else:
                    self.assertEqual(r.header("HX-Redirect"), "/login")
                gone = send(self.server, "GET", "/admin", headers=[("Cookie", "session=" + token)])
                self.assertEqual((gone.status, gone.header("Location")), (303, "/login"))
                kept = send(self.server, "GET", "/admin", headers=[("Cookie", "session=" + other)])
                self.assertEqual(kept.status, 200)

    def test_logout_without_a_session_still_clears_the_cookie(self):
        r = send(self.server, "POST", "/auth/logout")
        self.assertEqual((r.status, r.header("Location")), (303, "/login"))
        self.assertEqual(r.header_all("Set-Cookie"), [CLEARING_COOKIE])

    def test_at_most_64_live_sessions_and_the_oldest_goes_first(self):
        tokens = [log_in(self.server, TOTP_SECRET) for _ in range(66)]
        for i, token in enumerate(tokens):
            r = send(self.server, "GET", "/admin", headers=[("Cookie", "session=" + token)])
            with self.subTest(i=i):
                self.assertEqual(r.status, 303 if i < 2 else 200)


class Limits(ServerTestCase, Asserts):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        seed(cls.server)

    def stored(self):
        return [count(self.server, f"SELECT count(*) FROM {t}")
                for t in ("currencies", "companies", "trades", "dividends", "revenue_entries", "category")]

    def test_texts_and_figures_out_of_bounds_are_refused(self):
        long, edge = "A" * 257, "A" * 256
        trade = _trade(0)
        company = {"symbol": "LIM", "shares_outstanding": 10, "price": 2.0, "currency_id": 1, "currency_code": "USD"}
        revenue = _revenue(0)
        cases = [
            ("/trade/add", dict(trade, symbol=long), "symbol is too long"),
            ("/trade/add", dict(trade, price=1e308), "price is out of range"),
            ("/trade/add", dict(trade, price=1e12), "price is out of range"),
            ("/trade/add", dict(trade, shares=10 ** 12), "shares is out of range"),
            ("/trade/add", dict(trade, type=2, net_value=1e12), "net_value is out of range"),
            ("/trade/add", dict(trade, type=2, tax_amount=-1e13), "tax_amount is out of range"),
            ("/trade/add", dict(trade, type=2, tax_rate=1e300), "tax_rate is out of range"),
            ("/company/add", dict(company, symbol=long), "symbol is too long"),
            ("/company/add", dict(company, currency_code=long), "currency_code is too long"),
            ("/company/add", dict(company, price=-1e12), "price is out of range"),
            ("/company/add", dict(company, shares_outstanding=10 ** 13), "shares_outstanding is out of range"),
            ("/currency/add", {"code": long, "name": "x"}, "code is too long"),
            ("/currency/add", {"code": "LL", "name": "é" * 129}, "name is too long"),
            ("/add/revenue/entry", dict(revenue, category=long), "category is too long"),
            ("/api/v1/revenue/add", dict(revenue, value=1e12), "value is out of range"),
        ]
        for path, body, message in cases:
            with self.subTest(path=path, message=message):
                before = self.stored()
                self.assertError(self.server.post_json(path, body), 400, message)
                self.assertEqual(self.stored(), before)
        just_inside = [
            ("/trade/add", dict(trade, symbol=edge, price=999999999999.0)),
            ("/trade/add", dict(trade, shares=10 ** 12 - 1)),
            ("/company/add", dict(company, symbol=edge, price=-999999999999.0)),
            ("/currency/add", {"code": "EDGE", "name": "é" * 128}),
            ("/add/revenue/entry", dict(revenue, category=edge, value=-999999999999.0)),
        ]
        for path, body in just_inside:
            with self.subTest(path=path, inside=True):
                self.assertStored(self.server.post_json(path, body))

    def test_the_records_own_checks_come_before_the_limits(self):
        # A body the checks of its record refuse keeps their reply; the limits
        # apply only to what those checks accept.
        long = "A" * 257
        trade, revenue = _trade(0), _revenue(0)
        no_price = {k: v for k, v in trade.items() if k != "price"}
        cases = [
            ("/trade/add", dict(no_price, shares=2 ** 63 - 1), 400,
             "failed to validate trade: price must be a positive number"),
            ("/trade/add", dict(trade, shares=-2 ** 63), 400,
             "failed to validate trade: shares must be a positive integer"),
            ("/trade/add", dict(trade, shares=-(10 ** 12)), 400,
             "failed to validate trade: shares must be a positive integer"),
            ("/trade/add", dict(trade, symbol="", price=1e13), 400, "failed to validate trade: empty Symbol string"),
            ("/trade/add", dict(trade, date="2999-01-01T00:00:00Z", price=1e13), 400,
             "failed to validate trade: date cannot be in the future"),
            ("/trade/add", dict(trade, currency_code=long), 500,
             f"failed to find currency: currency with code \"{long}\" not found"),
            ("/trade/add", dict(trade, symbol=long, type=7), 400, "unknown trade type: 7"),
            ("/trade/add", dict(trade, type=2, shares=0, tax_amount=1e13), 400,
             "failed to validate trade: shares must be a positive integer"),
            ("/add/revenue/entry", dict(revenue, category=long, period_type="q"), 400, "invalid period_type"),
            ("/api/v1/revenue/add", dict(revenue, value=1e12, period_type=""), 400, "invalid period_type"),
            ("/company/add", {"symbol": long, "shares_outstanding": 1, "price": 1}, 500, "no currency reference"),
            ("/company/add", {"symbol": "SEC", "shares_outstanding": 1, "price": 1e13, "currency_id": 1}, 500,
             "failed to insert: UNIQUE constraint failed: companies.symbol"),
            ("/company/add", {"symbol": "NEW", "shares_outstanding": 10 ** 13, "price": 1, "currency_id": 99}, 500,
             "failed to insert: FOREIGN KEY constraint failed"),
            ("/currency/add", {"code": "USD", "name": "é" * 129}, 500, "UNIQUE constraint failed: currencies.code"),
        ]
        for path, body, status, message in cases:
            with self.subTest(path=path, message=message):
                before = self.stored()
                self.assertError(self.server.post_json(path, body), status, message)
                self.assertEqual(self.stored(), before)

    def test_json_bodies_over_64_kib_are_refused(self):
        n = 90
        for path, body, rows in WRITE_ROUTES:
            for size, status in [(64 << 10, 201), ((64 << 10) + 1, 413)]:
                with self.subTest(path=path, size=size):
                    n += 1
                    text = json.dumps(body(n))
                    padded = text + " " * (size - len(text))
                    self.assertEqual(len(padded), size)
                    before = count(self.server, rows)
                    r = self.server.post_json(path, padded)
                    if status == 413:
                        self.assertError(r, 413, "request body too large")
                        self.assertEqual(count(self.server, rows), before)
                    else:
                        self.assertStored(r)
                        self.assertEqual(count(self.server, rows), before + 1)

    def test_a_rebuild_never_stores_a_figure_that_is_not_finite(self):
        # HUGE has a company and a finite position before a trade left by an
        # older version, before the limits, makes its cost basis overflow.
        self.assertStored(self.server.post_json("/company/add", {
            "symbol": "HUGE", "shares_outstanding": 10, "price": 1.0, "currency_id": 1}))
        self.assertStored(self.server.post_json("/trade/add", dict(_trade(0), symbol="HUGE", shares=1, price=10)))
        conn = sqlite3.connect(os.path.join(self.server.dir, "app.db"))
        conn.execute("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                     "VALUES ('HUGE', 'USD', 2, 0, 0, 1e308, '2024-05-01 12:00:00+00:00')")
        conn.commit()
        conn.close()
        r = self.server.post_json("/trade/add", _trade(5))
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual(json.loads(r.body)["position_update"], False)
        self.assertTrue(all(abs(v) < float("inf") for (v,) in query(self.server, "SELECT cost_basis FROM position")))
        # HUGE keeps its row as it was; the other symbols are rebuilt.
        self.assertEqual(query(self.server, "SELECT shares, cost_basis FROM position WHERE symbol = 'HUGE'"),
                         [(1, 10.0)])
        held = count(self.server, "SELECT sum(CASE type WHEN 0 THEN shares WHEN 1 THEN -shares ELSE 0 END) "
                                  "FROM trades WHERE symbol = 'SEC'")
        self.assertEqual(query(self.server, "SELECT shares FROM position WHERE symbol = 'SEC'"), [(held,)])
        self.assertIn('Positions kept as they were, cost basis not finite for symbol "HUGE"\n',
                      self.server.stderr_text())
        self.assertEqual(self.server.get("/positions/list").status, 200)


PAGE_CSP = re.compile(r"^default-src 'none'; script-src 'self'(?P<script>[^;]*); style-src 'self' "
                      r"https://fonts\.googleapis\.com 'unsafe-inline'; font-src 'self' https://fonts\.gstatic\.com; "
                      r"img-src 'self' data:; connect-src 'self'; form-action 'self'; base-uri 'none'; "
                      r"object-src 'none'; frame-ancestors 'none'$")


def sha256_source(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


class Headers(ServerTestCase, Asserts):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.token = log_in(cls.server, TOTP_SECRET)

    def assertGuardHeaders(self, r):
        self.assertEqual(r.header_all("X-Content-Type-Options"), ["nosniff"])
        self.assertEqual(r.header_all("Referrer-Policy"), ["same-origin"])
        self.assertEqual(r.header_all("X-Frame-Options"), ["DENY"])
        self.assertEqual(len(r.header_all("Content-Security-Policy")), 1)

    def test_every_reply_carries_them(self):
        cases = [("GET", "/styles/main", []), ("GET", "/health", []), ("GET", "/trade/list", []),
                 ("GET", "/positions/fragment", []), ("POST", "/trade/add", []), ("OPTIONS", "/x", []),
                 ("GET", "//health", []), ("GET", "/admin", []), ("POST", "/auth/logout", []),
                 ("GET", "/health", [("Host", "evil.example")])]
        for method, path, headers in cases:
            with self.subTest(method=method, path=path):
                r = send(self.server, method, path, headers=headers, skip_host=bool(headers))
                self.assertGuardHeaders(r)
                self.assertEqual(r.header("Content-Security-Policy"), "frame-ancestors 'none'")

    def test_pages_get_a_policy_made_from_their_markup(self):
        pages = [("/", []), ("/login", []), ("/admin", [("Cookie", "session=" + self.token)])]
        for path, headers in pages:
            with self.subTest(path=path):
                r = send(self.server, "GET", path, headers=headers)
                self.assertEqual(r.status, 200)
                self.assertGuardHeaders(r)
                m = PAGE_CSP.match(r.header("Content-Security-Policy"))
                self.assertIsNotNone(m, r.header("Content-Security-Policy"))
                script = m.group("script").split()
                self.assertNotIn("'unsafe-inline'", script)
                html = r.text
                for src in re.findall(r'<script src="(https://[^"]+)"', html):
                    self.assertIn(src, script)
                for block in re.findall(r"<script>(.*?)</script>", html, re.S):
                    self.assertIn(sha256_source(block), script)
                for handler in re.findall(r' on[a-z]+="([^"]*)"', html):
                    self.assertIn(sha256_source(handler.replace("&quot;", '"').replace("&amp;", "&")), script)
                self.assertEqual("'unsafe-eval'" in script, "hx-on" in html)
                self.assertEqual("'unsafe-hashes'" in script, bool(re.search(r" on[a-z]+=", html)))

    def test_pages_run_no_inline_handler_and_no_code_from_text(self):
        pages = [("/", []), ("/login", []), ("/admin", [("Cookie", "session=" + self.token)])]
        for path, headers in pages:
            with self.subTest(path=path):
                policy = send(self.server, "GET", path, headers=headers).header("Content-Security-Policy")
                self.assertNotIn("'unsafe-hashes'", policy)
                self.assertNotIn("'unsafe-eval'", policy)

    def test_a_backslash_in_a_redirect_is_escaped(self):
        r = send(self.server, "GET", "//\\evil.example/x")
        self.assertEqual(r.status, 301)
        self.assertEqual(r.header("Location"), "/%5Cevil.example/x")
        self.assertNotIn("\\", r.text)


ASSETS = os.path.join(ROOT, "src", "website", "assets")
SCRIPT = "text/javascript; charset=utf-8"


def asset(name):
    with open(os.path.join(ASSETS, name), "rb") as f:
        return f.read()


class Scripts(ServerTestCase, Asserts):
    """The pages' scripts: the dashboard's as public as the dashboard, the
    console's only with a session, as the console itself."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.token = log_in(cls.server, TOTP_SECRET)

    def console_scripts(self):
        """Every script the console page loads, and every module they import."""
        html = send(self.server, "GET", "/admin", headers=[("Cookie", "session=" + self.token)]).text
        names = re.findall(r'<script type="module" src="/admin/scripts/([^"]+)"', html)
        self.assertEqual(names, ["admin.js"])
        for name in names:  # grows while it is walked
            for pair in re.findall(r"from '\./([^']+)'|^import '\./([^']+)'", asset(name).decode(), re.M):
                imported = pair[0] or pair[1]
                if imported not in names:
                    names.append(imported)
        return names

    def test_the_dashboard_script_is_served_as_written(self):
        self.assertIn('<script src="/scripts/dashboard.js"></script>', self.server.get("/").text)
        r = self.server.get("/scripts/dashboard.js")
        self.assertEqual((r.status, r.header("Content-Type"), r.body), (200, SCRIPT, asset("dashboard.js")))
        self.assertEqual(r.header("Content-Security-Policy"), "frame-ancestors 'none'")

    def test_the_console_scripts_need_the_session(self):
        names = self.console_scripts()
        self.assertGreater(len(names), 5)
        cookie = [("Cookie", "session=" + self.token)]
        for name in names:
            with self.subTest(name=name):
                r = send(self.server, "GET", "/admin/scripts/" + name, headers=cookie)
                self.assertEqual((r.status, r.header("Content-Type"), r.body), (200, SCRIPT, asset(name)))
                r = send(self.server, "GET", "/admin/scripts/" + name)
                self.assertEqual((r.status, r.header("Location")), (303, "/login"))

    def test_only_the_console_scripts_are_served_there(self):
        cookie = [("Cookie", "session=" + self.token)]
        for name in ["admin-none.js", "dashboard.js", "admin.css", "admin.html", "admin.js.map", "%2e%2e"]:
            with self.subTest(name=name):
                self.assertError(send(self.server, "GET", "/admin/scripts/" + name, headers=cookie),
                                 404, "script not found")


class PrivateDashboard(ServerTestCase, Asserts):
    server_env = {"DASHBOARD_PUBLIC": "false", "API_TOKEN": TOKEN}

    def test_reads_need_the_owner_too(self):
        token = log_in(self.server, TOTP_SECRET)
        owners = [("Cookie", "session=" + token)], [("Authorization", "Bearer " + TOKEN)]
        reads = ["/trade/list", "/positions/list", "/company/list", "/currency/list", "/positions/fragment",
                 "/company/fragment", "/summary/fragment", "/trade/fragment", "/trade/count", "/health/fragment",
                 "/health", "/styles/main", "/scripts/dashboard.js"]
        for path in reads:
            with self.subTest(path=path):
                r = send(self.server, "GET", path)
                self.assertError(r, 401, "authentication required")
                for headers in owners:
                    self.assertEqual(send(self.server, "GET", path, headers=headers).status, 200)
        for path in ["/", "/anything"]:
            with self.subTest(path=path):
                r = send(self.server, "GET", path)
                self.assertEqual((r.status, r.header("Location")), (303, "/login"))
                self.assertEqual(send(self.server, "GET", path, headers=owners[0]).status, 200)
        for path in ["/login", "/styles/login"]:
            with self.subTest(path=path):
                self.assertEqual(send(self.server, "GET", path).status, 200)


class PrivateDashboardWithoutToken(ServerTestCase, Asserts):
    server_env = {"DASHBOARD_PUBLIC": "false"}

    def test_writes_need_a_session_and_start_up_says_so(self):
        r = self.server.post_json("/currency/add", {"code": "USD", "name": "US Dollar"})
        self.assertError(r, 401, "authentication required")
        token = log_in(self.server, TOTP_SECRET)
        r = send(self.server, "POST", "/currency/add", {"code": "USD", "name": "US Dollar"},
                 [("Cookie", "session=" + token), ("Content-Type", "application/json")])
        self.assertEqual(r.status, 201)
        self.assertIn("Warning: API_TOKEN is not set, so only a logged-in session may use the API",
                      self.server.stderr_text())


class MakeEnv(unittest.TestCase):
    def test_a_new_env_gets_a_fresh_api_token_shown_once(self):
        d = tempfile.mkdtemp(prefix="portfolio-make-env-")
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        os.mkdir(os.path.join(d, "scripts"))
        shutil.copy(os.path.join(ROOT, "scripts", "make-env.sh"), os.path.join(d, "scripts"))
        script = os.path.join(d, "scripts", "make-env.sh")
        tokens = []
        for _ in range(2):
            if os.path.exists(os.path.join(d, ".env")):
                os.remove(os.path.join(d, ".env"))
            out = subprocess.run(["bash", script], capture_output=True, text=True, check=True).stdout
            with open(os.path.join(d, ".env")) as f:
                values = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
            self.assertRegex(values.get("API_TOKEN", ""), r"^[A-Za-z0-9]{40,}$")
            self.assertIn("  API token: " + values["API_TOKEN"] + "\n", out)
            tokens.append(values["API_TOKEN"])
        self.assertNotEqual(tokens[0], tokens[1])
        # An existing .env is left alone and nothing is shown again.
        out = subprocess.run(["bash", script], capture_output=True, text=True, check=True).stdout
        self.assertEqual(out, "")


if __name__ == "__main__":
    unittest.main()
