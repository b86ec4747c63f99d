"""Hardening against a stranger on the network: writes trusted to the CORS
origin only when the owner named it, requests in absolute form, and other
bounds on what a request may cost."""

import json
import unittest

from dataio_helpers import Owner, trade
from harness import ServerTestCase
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


if __name__ == "__main__":
    unittest.main()
