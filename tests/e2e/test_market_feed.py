"""The market data feed against a local provider: what is missing is
fetched off the request path, in both file forms, plain and over TLS with
a test CA; the slow, huge, broken and unknown answers are named in the
status while the server keeps answering."""

import json
import time
import unittest

from dataio_helpers import Owner, trade
from harness import Server, run_once
from market_fixture import Provider

CURRENCIES = (("EUR", "Euro"), ("USD", "US Dollar"), ("GBP", "Pound"), ("JPY", "Yen"), ("CHF", "Franc"))


def feed_env(provider, rates="/rates.xml", **extra):
    env = {"QUOTES_URL": provider.base() + "/q/{symbol}?from={from}&to={to}",
           "RATES_URL": provider.base() + rates}
    env.update(extra)
    return env


def status(server):
    r = server.get("/market/status")
    assert r.status == 200, (r.status, r.body)
    return json.loads(r.body)


def wait_for_run(server, after=None, timeout=60):
    """The status once a run has ended later than `after` (a LastRun text)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        s = status(server)
        if s["LastRun"] is not None and s["LastRun"] != after and not s["Running"]:
            return s
        time.sleep(0.05)
    raise AssertionError(f"no run ended: {status(server)}")


def feed_owner(test, provider, symbols, **env):
    """A server fed by `provider`, seeded with the currencies and a buy of
    each symbol, after its first run; returns (owner, status of that run)."""
    server = Server(env=feed_env(provider, **env))
    server.start()
    test.addCleanup(server.stop)
    first = wait_for_run(server)
    owner = Owner(server)
    owner.seed(currencies=CURRENCIES, companies=[(s, "EUR" if s == "SAP" else "USD", 100) for s in symbols])
    if "SAP" in symbols:
        r = owner.json("PUT", "/company/SAP/details", {"quote_symbol": "SAP.DE"})
        assert r.status == 200, r.body
    for s in symbols:
        r = owner.json("POST", "/trade/add", trade(s, 10, 100, code="EUR" if s == "SAP" else "USD",
                                                   date="2024-06-03T09:00:00Z"))
        assert r.status == 200, r.body
    return owner, first


def results(s):
    return {x["Symbol"]: x["Result"] for x in s["Symbols"] or []}


class PlainFeed(unittest.TestCase):

    def test_a_run_stores_what_is_missing_and_names_what_failed(self):
        with Provider() as provider:
            owner, first = feed_owner(self, provider, ["SAP", "HUGE", "BROKEN", "NOPE", "LOOP"],
                                      rates="/moved/rates.xml")
            r = owner.request("POST", "/market/refresh")
            self.assertEqual(r.status, 202, r.body)
            self.assertEqual(r.text, '{"status":"refresh requested"}\n')
            s = wait_for_run(owner.server, first["LastRun"])
        self.assertEqual(results(s), {
            "SAP": "5 prices stored",
            "HUGE": "failed: the reply is larger than 10 MiB",
            "BROKEN": "refused: row 1 [date]: missing column date (or time, tradedate) (and 1 more)",
            "NOPE": "failed: the server answered 404",
            "LOOP": "failed: more than 3 redirects"})
        self.assertEqual(s["Rates"], {"LastRateDate": "2024-06-03T00:00:00Z", "Result": "4 rates stored"})
        self.assertEqual(len(s["Errors"]), 4)
        self.assertTrue(s["Enabled"])
        self.assertRegex(s["NextRun"], r"^\d{4}-\d{2}-\d{2}T")
        sap = [x for x in s["Symbols"] if x["Symbol"] == "SAP"][0]
        self.assertGreaterEqual(sap["LastPriceDate"], "2024-06-07T00:00:00Z")
        # Asked from the first trade on, by the provider's ticker.
        asked = [p for p in provider.requests if p.startswith("/q/SAP.DE")]
        self.assertEqual(len(asked), 1)
        self.assertEqual(len([p for p in provider.requests if p.startswith("/q/LOOP")]), 4)
        self.assertRegex(asked[0], r"^/q/SAP\.DE\?from=2024-06-03&to=\d{4}-\d{2}-\d{2}$")
        prices = {p["Date"]: p["Price"] for p in owner.listed("/price/list?symbol=SAP")}
        self.assertEqual(prices["2024-06-03T00:00:00Z"], 169.88)
        self.assertEqual(prices["2024-06-07T00:00:00Z"], 171.36)
        rates = {x["Code"]: x["Rate"] for x in owner.listed("/rate/list")}
        self.assertAlmostEqual(rates["GBP"], 1.272535, delta=5e-7)
        log = owner.server.stderr_text()
        self.assertIn("Market data run: 5 symbols, 5 prices and 4 rates stored, 4 failed\n", log)
        self.assertIn("Market data: NOPE: failed: the server answered 404\n", log)

    def test_a_slow_fetch_holds_no_reply(self):
        with Provider() as provider:
            owner, first = feed_owner(self, provider, ["SLOW"], rates="/rates.csv")
            self.assertEqual(owner.request("POST", "/market/refresh").status, 202)
            self.assertTrue(provider.slow_started.wait(60), "the slow fetch never started")
            # While the fetch hangs, the server answers as always.
            self.assertEqual(owner.get("/health").status, 200)
            self.assertEqual(owner.get("/portfolio/summary").status, 200)
            self.assertTrue(status(owner.server)["Running"])
            self.assertEqual(owner.request("POST", "/market/refresh").status, 202)
            provider.release.set()
            # The refresh asked for during the run makes one more run after
            # it: three runs in all, each fetching the rates.
            deadline = time.time() + 60
            while len([p for p in provider.requests if p.startswith("/rates.csv")]) < 3 and time.time() < deadline:
                time.sleep(0.05)
            s = wait_for_run(owner.server)
        self.assertEqual(len([p for p in provider.requests if p.startswith("/rates.csv")]), 3)
        self.assertEqual(len([p for p in provider.requests if p.startswith("/q/SLOW")]), 1)
        self.assertEqual(results(s), {"SLOW": "up to date"})
        self.assertEqual(s["Rates"]["Result"], "up to date")
        prices = {p["Date"]: p["Price"] for p in owner.listed("/price/list?symbol=SLOW")}
        self.assertEqual(prices["2024-06-03T00:00:00Z"], 42.5)
        # The CSV form of the reference rates, two days of it.
        self.assertEqual(len(owner.listed("/rate/list")), 8)

    def test_without_a_source_nothing_runs(self):
        server = Server(env={"API_TOKEN": "feed-token"})
        server.start()
        self.addCleanup(server.stop)
        self.assertEqual(server.request("POST", "/market/refresh").status, 401)
        r = server.request("POST", "/market/refresh", headers={"Authorization": "Bearer feed-token"})
        self.assertEqual(r.status, 409)
        self.assertEqual(r.text, "no market data source is set: set QUOTES_URL or RATES_URL\n")
        self.assertEqual(status(server), {"LastRun": None, "NextRun": None, "Symbols": None, "Rates": None,
                                          "Errors": None, "Enabled": False, "Running": False})
        self.assertNotIn("Market data", server.stderr_text())

    def test_bad_fetch_time_ends_start_up(self):
        code, out, err = run_once(env={"FETCH_AT": "25:00"})
        self.assertEqual(code, 1, err)
        self.assertTrue(err.rstrip().endswith('Invalid FETCH_AT:"25:00" is not a time HH:MM (UTC)'), err)


class TlsFeed(unittest.TestCase):

    def test_https_with_the_test_ca(self):
        with Provider(tls=True) as provider:
            owner, first = feed_owner(self, provider, ["SAP", "DOWN"], FETCH_CA_FILE=provider.ca)
            self.assertEqual(owner.request("POST", "/market/refresh").status, 202)
            s = wait_for_run(owner.server, first["LastRun"])
        self.assertEqual(results(s), {"SAP": "5 prices stored", "DOWN": "failed: redirected from https to plain http"})
        self.assertEqual(s["Rates"]["Result"], "4 rates stored")

    def test_https_without_the_ca_is_refused(self):
        with Provider(tls=True) as provider:
            owner, first = feed_owner(self, provider, ["SAP"])
            self.assertEqual(owner.request("POST", "/market/refresh").status, 202)
            s = wait_for_run(owner.server, first["LastRun"])
        self.assertRegex(results(s)["SAP"], r"^failed: handshake: TLS: certificate verify failed")
        self.assertRegex(s["Rates"]["Result"], r"^failed: handshake: TLS: certificate verify failed")
        self.assertEqual(owner.listed("/rate/list"), [])


if __name__ == "__main__":
    unittest.main()
