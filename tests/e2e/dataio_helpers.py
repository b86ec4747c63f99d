"""Shared pieces of the import, export, edit and backup tests: an owner
session, requests that carry it, and seeding."""

import json
import re
import time
from urllib.parse import urlencode

from harness import TOTP_SECRET, Server, totp

PAST = "2024-05-01T12:00:00Z"
SESSION = re.compile(r"^session=([^;]+);")


def log_in(server):
    """A real login through POST /auth/login; returns the cookie header value."""
    for _ in range(3):
        step = int(time.time() // 30)
        body = urlencode({"username": "owner", "password": "s3cret-pass",
                          "auth_code": totp(TOTP_SECRET, step * 30 + 15)})
        r = server.request("POST", "/auth/login", body=body,
                           headers={"Content-Type": "application/x-www-form-urlencoded"})
        m = SESSION.match(r.header("Set-Cookie") or "")
        if r.status == 200 and m:
            return "session=" + m.group(1)
        time.sleep(1)
    raise AssertionError(f"login failed: {r.status} {r.body!r}")


class Owner:
    """Requests to one server as the logged-in owner."""

    def __init__(self, server):
        self.server = server
        self.cookie = log_in(server)

    def request(self, method, path, body=None, headers=None):
        h = {"Cookie": self.cookie}
        h.update(headers or {})
        return self.server.request(method, path, body=body, headers=h)

    def get(self, path):
        return self.request("GET", path)

    def json(self, method, path, payload=None):
        body = None if payload is None else (payload if isinstance(payload, (str, bytes)) else json.dumps(payload))
        return self.request(method, path, body=body, headers={"Content-Type": "application/json"})

    def listed(self, path):
        r = self.get(path)
        assert r.status == 200, (path, r.status, r.body)
        return json.loads(r.body) or []

    def import_csv(self, text, dry_run=False, content_type="text/csv"):
        path = "/import/trades" + ("?dry_run=1" if dry_run else "")
        body = text.encode("utf-8") if isinstance(text, str) else text
        return self.request("POST", path, body=body, headers={"Content-Type": content_type})

    def seed(self, currencies=(("EUR", "Euro"), ("USD", "US Dollar")), companies=(("SAP", "EUR", 180), ("AAPL", "USD", 190))):
        for code, name in currencies:
            r = self.json("POST", "/currency/add", {"code": code, "name": name})
            assert r.status == 201, r.body
        for symbol, code, price in companies:
            r = self.json("POST", "/company/add", {"symbol": symbol, "shares_outstanding": 1000, "price": price,
                                                   "currency_code": code})
            assert r.status == 201, r.body


def seeded_owner(test, **server_options):
    """A server of its own for `test`, stopped at its cleanup, seeded, with
    the owner logged in on it."""
    server = Server(**server_options)
    server.start()
    test.addCleanup(server.stop)
    owner = Owner(server)
    owner.seed()
    return owner


def trade(symbol="SAP", shares=10, price=100.0, type_=0, code="EUR", date=PAST, **extra):
    body = {"symbol": symbol, "shares": shares, "product": 0, "type": type_, "price": price,
            "currency_code": code, "date": date}
    body.update(extra)
    return body


def report(reply):
    return json.loads(reply.body)
