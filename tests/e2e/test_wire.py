"""The bytes on the wire: status line, field order, Content-Length and
Connection framing of replies, whole or in pieces, pipelined or not."""

import json
import os
import re
import socket
import sqlite3
import time
import unittest

from harness import ServerTestCase

CORS = ("Access-Control-Allow-Origin: http://localhost:8081\r\n"
        "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
        "Access-Control-Allow-Headers: Content-Type, Authorization\r\n")
TEXT = "Content-Type: text/plain; charset=utf-8\r\n"
DATE = "Date: <date>\r\n"
# The security fields the front layer adds to every reply it sees.
NOSNIFF = "X-Content-Type-Options: nosniff\r\n"
GUARDS = ("Referrer-Policy: same-origin\r\nX-Frame-Options: DENY\r\n"
          "Content-Security-Policy: frame-ancestors 'none'\r\n")
SEC = NOSNIFF + GUARDS
COUNT = "HTTP/1.1 200 OK\r\n" + CORS + TEXT + SEC + DATE + "Content-Length: 8\r\n"
INVALID = ("HTTP/1.1 400 Bad Request\r\n" + CORS + TEXT + NOSNIFF + GUARDS + DATE +
           "Content-Length: 13\r\nConnection: close\r\n\r\ninvalid json\n")
CLOSE = "Connection: close\r\n"

# (name, pieces sent one after another, the whole answer until the server closes)
CASES = [
    ("HTTP/1.1 keeps the connection without a Connection field, then closes on request",
     ["GET /trade/count HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /positions/list HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"],
     COUNT + "\r\n0 trades" +
     "HTTP/1.1 200 OK\r\n" + CORS + "Content-Type: application/json\r\n" + SEC + DATE +
     "Content-Length: 5\r\n" + CLOSE + "\r\nnull\n"),
    ("HTTP/1.0 closes by default",
     ["GET /trade/count HTTP/1.0\r\n\r\n"],
     COUNT.replace("HTTP/1.1", "HTTP/1.0") + "\r\n0 trades"),
    ("HTTP/1.0 asking to keep the connection is told so",
     ["GET /trade/count HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "GET /trade/count HTTP/1.0\r\n\r\n"],
     COUNT.replace("HTTP/1.1", "HTTP/1.0") + "Connection: keep-alive\r\n\r\n0 trades" +
     COUNT.replace("HTTP/1.1", "HTTP/1.0") + "\r\n0 trades"),
    ("HEAD gets the length of the body it does not get",
     ["HEAD /trade/count HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"],
     COUNT + CLOSE + "\r\n"),
    ("204 carries no length",
     ["OPTIONS /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"],
     "HTTP/1.1 204 No Content\r\n" + CORS + SEC + DATE + CLOSE + "\r\n"),
    ("a redirect keeps the handler's field order",
     ["GET //trade/count?a=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"],
     "HTTP/1.1 301 Moved Permanently\r\n" + CORS + "Location: /trade/count?a=1\r\n"
     "Content-Type: text/html; charset=utf-8\r\n" + SEC + DATE + "Content-Length: 51\r\n" + CLOSE +
     "\r\n<a href=\"/trade/count?a=1\">Moved Permanently</a>.\n\n"),
    ("the server-wide OPTIONS has no front-layer fields",
     ["OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"],
     "HTTP/1.1 200 OK\r\n" + DATE + "Content-Length: 0\r\n" + CLOSE + "\r\n"),
    ("a request refused below the handlers closes the connection",
     ["GET /trade/count HTTP/1.1\r\n\r\n"],
     "HTTP/1.1 400 Bad Request\r\n" + TEXT + DATE + "Content-Length: 45\r\n" + CLOSE +
     "\r\n400 Bad Request: missing required Host header"),
    ("a head that arrives in pieces",
     ["GET /trade/co", "unt HTTP/1.1\r\nHo", "st: x\r\nConnection: close\r\n\r\n"],
     COUNT + CLOSE + "\r\n0 trades"),
    ("a body that arrives after its head",
     ["POST /trade/add HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\n{x", "}"],
     INVALID),
    ("100-continue is answered before the body is sent",
     ["POST /trade/add HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n"
      "Connection: close\r\n\r\n", "{x}"],
     "HTTP/1.1 100 Continue\r\n\r\n" + INVALID),
]


def exchange(port, pieces):
    """Sends the pieces a little apart and returns all bytes until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for piece in pieces:
            s.sendall(piece.encode())
            time.sleep(0.1)
        chunks = []
        while True:
            data = s.recv(65536)
            if not data:
                break
            chunks.append(data)
    return b"".join(chunks).decode()


class WireTest(ServerTestCase):
    # The requests name the host "x".
    server_env = {"ALLOWED_HOSTS": "x"}

    def test_reply_bytes(self):
        for name, pieces, expected in CASES:
            with self.subTest(name):
                got = exchange(self.server.port, pieces)
                for date in re.findall(r"Date: ([^\r]*)\r\n", got):
                    self.assertRegex(date, r"^[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT$")
                self.assertEqual(re.sub(r"Date: [^\r]*", "Date: <date>", got), expected)



class SlowHandlerTest(ServerTestCase):
    """A list of 50,000 trades takes long enough to build that, after the
    first one, its requests run on the server's pool and their replies are
    written back on the connection's own thread."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        db = sqlite3.connect(os.path.join(cls.server.dir, "app.db"), timeout=30)
        with db:
            db.executemany("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                           "VALUES (?, 'EUR', ?, 0, 0, 1.5, '2024-01-02 03:04:05+00:00')",
                           ((f"S{i % 50}", i) for i in range(50_000)))
        db.close()

    def test_replies_in_order_on_one_connection(self):
        conn = self.server.connection(timeout=60)
        try:
            bodies = []
            for method in ("GET", "GET", "HEAD", "GET"):
                conn.request(method, "/trade/list")
                reply = conn.getresponse()
                body = reply.read()
                self.assertEqual(reply.status, 200)
                if method == "HEAD":
                    self.assertEqual(body, b"")
                    length = int(reply.getheader("Content-Length"))
                else:
                    bodies.append(body)
            self.assertEqual(len(json.loads(bodies[0])), 50_000)
            self.assertEqual(bodies[0], bodies[1])
            self.assertEqual(bodies[1], bodies[2])
            self.assertEqual(length, len(bodies[0]))
        finally:
            conn.close()


if __name__ == "__main__":
    unittest.main()
