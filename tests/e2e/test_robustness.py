"""The server under abuse: killed while trades are written, held by idle and
slow clients, and fed malformed requests. Every loop is bounded in count
and in time; everything stays on loopback."""

import concurrent.futures
import datetime
import http.client
import itertools
import json
import os
import random
import resource
import selectors
import socket
import sqlite3
import threading
import time
import unittest

from harness import Server

BASE_DATE = datetime.datetime(2024, 5, 1, 12, 0, 0, tzinfo=datetime.timezone.utc)


def trade_body(uid):
    """A buy of one ACME share at 1.5 whose date (seconds after BASE_DATE) names it."""
    date = BASE_DATE + datetime.timedelta(seconds=uid)
    return json.dumps({"symbol": "ACME", "shares": 1, "product": 0, "type": 0, "price": 1.5,
                       "currency_code": "USD", "date": date.strftime("%Y-%m-%dT%H:%M:%SZ")})


def trade_uid(listed):
    date = datetime.datetime.fromisoformat(listed["Date"].replace("Z", "+00:00"))
    return int((date - BASE_DATE).total_seconds())


def split_replies(data):
    """The statuses of the complete HTTP replies at the start of `data`, in
    order, and the bytes after them."""
    statuses = []
    while data:
        head, sep, rest = data.partition(b"\r\n\r\n")
        if not sep:
            break
        lines = head.split(b"\r\n")
        parts = lines[0].split(b" ", 2)
        if len(parts) < 2 or not parts[0].startswith(b"HTTP/1.") or not parts[1].isdigit():
            break
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        if len(rest) < length:
            break
        statuses.append(int(parts[1]))
        data = rest[length:]
    return statuses, data


def exchange(port, payload, bound=20):
    """Sends `payload` on a fresh connection and reads until the server
    closes it. Gives (statuses, leftover bytes, closed, reset); `closed` is
    False when the server still held the connection after `bound` seconds,
    `reset` tells that the connection was reset, which may cut a reply."""
    received = b""
    closed, reset = True, False
    with socket.create_connection(("127.0.0.1", port), timeout=bound) as s:
        try:
            s.sendall(payload)
        except (BrokenPipeError, ConnectionResetError):
            reset = True  # refused part way; whatever came back still counts
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                received += chunk
        except ConnectionResetError:
            reset = True
        except socket.timeout:
            closed = False
    statuses, leftover = split_replies(received)
    return statuses, leftover, closed, reset


class CrashSafety(unittest.TestCase):
    """SIGKILL while 16 clients post trades, several times over."""

    clients = 16
    kills = int(os.environ.get("PORTFOLIO_CRASH_KILLS", "4"))

    def test_acknowledged_trades_survive_sigkill(self):
        seed = int(os.environ.get("PORTFOLIO_CRASH_SEED", str(time.time_ns())))
        rng = random.Random(seed)
        uids = itertools.count()
        sent, acked, refused = set(), set(), []
        lock = threading.Lock()

        with Server() as server:
            self.assertEqual(server.post_json("/currency/add", {"code": "USD", "name": "US Dollar"}).status, 201)
            r = server.post_json("/company/add", {"symbol": "ACME", "shares_outstanding": 1000, "price": 10,
                                                  "currency_code": "USD"})
            self.assertEqual(r.status, 201, r.body)

            for kill in range(self.kills):
                note = f"kill {kill + 1} of {self.kills}, PORTFOLIO_CRASH_SEED={seed}"
                stop = threading.Event()
                acked_before = len(acked)

                def client(port=server.port):
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                    try:
                        while not stop.is_set():
                            uid = next(uids)
                            with lock:
                                sent.add(uid)
                            try:
                                conn.request("POST", "/trade/add", trade_body(uid),
                                             {"Content-Type": "application/json"})
                                resp = conn.getresponse()
                                body = resp.read()
                            except (OSError, http.client.HTTPException):
                                return  # the server is gone
                            with lock:
                                if resp.status == 200 and json.loads(body).get("success") is True:
                                    acked.add(uid)
                                else:
                                    refused.append((resp.status, body))
                    finally:
                        conn.close()

                threads = [threading.Thread(target=client) for _ in range(self.clients)]
                for t in threads:
                    t.start()
                # Let every client get some trades through, then kill at a random moment.
                deadline = time.monotonic() + 60
                while len(acked) - acked_before < self.clients and time.monotonic() < deadline:
                    time.sleep(0.01)
                time.sleep(rng.uniform(0, 0.5))
                server.proc.kill()
                server.proc.wait()
                stop.set()
                for t in threads:
                    t.join(timeout=60)
                self.assertFalse(any(t.is_alive() for t in threads), note)
                self.assertEqual(refused, [], note)
                self.assertGreaterEqual(len(acked) - acked_before, self.clients,
                                        f"no progress before the kill; {note}")

                server.stop()
                server.start()
                db = sqlite3.connect(os.path.join(server.dir, "app.db"), timeout=30)
                try:
                    self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)], note)
                finally:
                    db.close()

                listed = server.get("/trade/list")
                self.assertEqual(listed.status, 200)
                stored = {trade_uid(t) for t in json.loads(listed.body)}
                self.assertLessEqual(acked, stored, f"acknowledged trades lost; {note}")
                self.assertLessEqual(stored, sent, f"trades nobody sent; {note}")

                # The next trade's rebuild folds the whole stored list.
                uid = next(uids)
                sent.add(uid)
                r = server.post_json("/trade/add", trade_body(uid))
                self.assertEqual(r.status, 200, r.body)
                self.assertEqual(json.loads(r.body), {"position_update": True, "success": True})
                acked.add(uid)
                trades = json.loads(server.get("/trade/list").body)
                self.assertTrue(all(t["Type"] == 0 and t["Symbol"] == "ACME" for t in trades))
                shares = sum(t["Shares"] for t in trades)
                basis = sum(t["Price"] * t["Shares"] for t in trades)
                positions = json.loads(server.get("/positions/list").body)
                self.assertEqual([(p["Symbol"], p["Shares"]) for p in positions], [("ACME", shares)], note)
                self.assertAlmostEqual(positions[0]["CostBasis"], basis, places=6)
                self.assertEqual(shares, len(stored) + 1, f"a trade stored twice; {note}")


class SlowAndIdleClients(unittest.TestCase):
    """1,000 idle keep-alive connections and 100 clients that send their
    request head one byte a second do not keep a normal client out; the
    timeouts drop them."""

    idle = 1000
    slow = 100
    read_timeout = 2
    idle_timeout = 10

    @classmethod
    def setUpClass(cls):
        need = cls.idle + cls.slow + 256
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft != resource.RLIM_INFINITY and soft < need:
            target = need if hard == resource.RLIM_INFINITY else min(need, hard)
            resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))
        if resource.getrlimit(resource.RLIMIT_NOFILE)[0] < need:
            raise unittest.SkipTest(f"needs {need} open files")
        # The server inherits the raised limit.
        cls.server = Server(env={"PORTFOLIO_READ_TIMEOUT": str(cls.read_timeout),
                                 "PORTFOLIO_IDLE_TIMEOUT": str(cls.idle_timeout)})
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def connect(self, i):
        """The i-th client; they come from several loopback addresses, since
        one address may hold at most 256 connections."""
        return socket.create_connection(("127.0.0.1", self.server.port), timeout=30,
                                        source_address=(f"127.0.0.{1 + i % 8}", 0))

    def open_idle(self):
        """Connections that each had one reply and then stay open."""
        # Each asks at once: a connection that waits for the others to open
        # could outlast the read timeout on a slow machine and be closed.
        conns = []
        for i in range(self.idle):
            s = self.connect(i)
            s.sendall(b"GET /styles/login HTTP/1.1\r\nHost: localhost\r\n\r\n")
            conns.append(s)
        for s in conns:
            data = b""
            while True:
                statuses, _ = split_replies(data)
                if statuses:
                    break
                chunk = s.recv(65536)
                self.assertTrue(chunk, "idle connection closed before its reply")
                data += chunk
            self.assertEqual(statuses, [200])
        return conns

    def wait_closed(self, conns, bound):
        """Waits until the server has closed every socket or `bound` seconds
        pass; gives the sockets still open and the bytes read from each."""
        got = {s: b"" for s in conns}
        sel = selectors.DefaultSelector()
        for s in conns:
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ)
        deadline = time.monotonic() + bound
        open_ = set(conns)
        while open_ and time.monotonic() < deadline:
            for key, _ in sel.select(timeout=0.5):
                s = key.fileobj
                try:
                    chunk = s.recv(65536)
                except (BlockingIOError, InterruptedError):
                    continue
                except ConnectionResetError:
                    chunk = b""
                if chunk:
                    got[s] += chunk
                else:
                    sel.unregister(s)
                    open_.discard(s)
        sel.close()
        return open_, got

    def test_normal_client_is_served_and_slow_ones_are_dropped(self):
        head = b"GET /health HTTP/1.1\r\nHost: localhost\r\nUser-Agent: one-byte-a-second\r\n\r\n"
        idle = self.open_idle()
        slow = [self.connect(self.idle + i) for i in range(self.slow)]
        sent = {s: 0 for s in slow}
        stop = threading.Event()
        first_bytes = threading.Event()

        def drip():
            # Stops at the latest when the heads would be complete.
            for i in range(len(head) - 1):
                for s in slow:
                    if sent[s] == i:
                        try:
                            s.send(head[i:i + 1])
                            sent[s] += 1
                        except OSError:
                            pass  # dropped
                first_bytes.set()
                if stop.wait(1.0):
                    return

        dripper = threading.Thread(target=drip)
        dripper.start()
        try:
            self.assertTrue(first_bytes.wait(30))
            conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
            try:
                conn.request("GET", "/health")
                resp = conn.getresponse()
                body = resp.read()
            finally:
                conn.close()
            self.assertEqual(resp.status, 200)
            self.assertEqual(json.loads(body)["status"], "ok")

            still_open, got = self.wait_closed(slow, bound=len(head) - 10)
            self.assertEqual(len(still_open), 0, "slow clients not dropped")
            self.assertTrue(all(n < len(head) - 1 for n in sent.values()))
            self.assertFalse(any(data.startswith(b"HTTP/1.1 200") for data in got.values()))
        finally:
            stop.set()
            dripper.join()
            for s in slow:
                s.close()

        try:
            still_open, got = self.wait_closed(idle, bound=self.idle_timeout + 30)
            self.assertEqual(len(still_open), 0, "idle connections not dropped")
            self.assertFalse(any(got.values()))
        finally:
            for s in idle:
                s.close()
        self.assertIsNone(self.server.proc.poll())
        self.assertEqual(self.server.get("/").status, 200)


def rejected(statuses):
    """A 4xx reply or none: the server closed the connection."""
    return len(statuses) <= 1 and all(400 <= s < 500 for s in statuses)


def answered(statuses):
    """One reply below 500, or a rejection: a request that is well framed
    but odd in content may reach a handler."""
    return len(statuses) <= 1 and all(200 <= s < 500 for s in statuses)


def request(method, target, body=b"", headers=(), version=b"HTTP/1.1"):
    head = [method + b" " + target + b" " + version, b"Host: localhost"] + list(headers)
    if body:
        head.append(b"Content-Length: " + str(len(body)).encode())
    return b"\r\n".join(head) + b"\r\n\r\n" + body


GET_ROOT = request(b"GET", b"/")

MALFORMED = [
    # (name, bytes, acceptable statuses)
    ("request line without target", b"GET\r\nHost: localhost\r\n\r\n", rejected),
    ("request line with extra words", b"GET / HTTP/1.1 extra\r\nHost: localhost\r\n\r\n", rejected),
    ("space in method", b"GE T / HTTP/1.1\r\nHost: localhost\r\n\r\n", rejected),
    ("binary garbage", bytes(range(256)) * 4, rejected),
    ("unknown version", b"GET / HTTP/2.7\r\nHost: localhost\r\n\r\n", rejected),
    ("HTTP/0.9", b"GET /\r\n", rejected),
    ("HTTP/0.9 with blank line", b"GET /\r\n\r\n", rejected),
    ("header without colon", b"GET / HTTP/1.1\r\nHost localhost\r\n\r\n", rejected),
    ("header name with space", b"GET / HTTP/1.1\r\nHost: localhost\r\nBad Name: x\r\n\r\n", rejected),
    ("one oversized header", b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Big: " + b"a" * (2 << 20) + b"\r\n\r\n",
     rejected),
    ("many headers", b"GET / HTTP/1.1\r\nHost: localhost\r\n"
     + b"".join(b"X-%d: %s\r\n" % (i, b"c" * 100) for i in range(12000)) + b"\r\n", rejected),
    ("oversized target", b"GET /" + b"t" * (2 << 20) + b" HTTP/1.1\r\nHost: localhost\r\n\r\n", rejected),
    ("chunk size not hex", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
     b"zz\r\n{}\r\n0\r\n\r\n", rejected),
    ("chunk size overflow", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
     b"ffffffffffffffffffff\r\n{}\r\n0\r\n\r\n", rejected),
    ("chunk longer than its size", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked"
     b"\r\n\r\n2\r\n{}xx\r\n0\r\n\r\n", rejected),
    ("chunked body cut short", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked"
     b"\r\n\r\n10\r\n{}", rejected),
    ("unknown transfer coding", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip"
     b"\r\n\r\n{}", rejected),
    ("both framings", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n"
     b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", rejected),
    ("absurd Content-Length", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\n"
     b"Content-Length: 99999999999999999999999999\r\n\r\n{}", rejected),
    ("Content-Length over the body limit", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\n"
     b"Content-Length: 1000000000\r\n\r\n{}", rejected),
    ("negative Content-Length", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nContent-Length: -1\r\n\r\n",
     rejected),
    ("two different Content-Lengths", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n"
     b"Content-Length: 3\r\n\r\n{}x", rejected),
    ("body shorter than its Content-Length", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\n"
     b"Content-Length: 100\r\n\r\n{}", rejected),
    ("body longer than its Content-Length", request(b"POST", b"/health", b"{}") + b"garbage, no request\r\n\r\n",
     lambda s: s[:1] == [200] and rejected(s[1:])),
    ("expect 100-continue and no body", b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10"
     b"\r\nExpect: 100-continue\r\n\r\n", lambda s: s[:1] == [100] and rejected(s[1:])),
    ("NUL in path", b"GET /a\x00b HTTP/1.1\r\nHost: localhost\r\n\r\n", rejected),
    ("NUL in header value", b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Nul: a\x00b\r\n\r\n", rejected),
    ("escaped NUL in path", request(b"GET", b"/health%00/../x"), answered),
    ("invalid UTF-8 in path", request(b"GET", b"/\xff\xfe\xc3("), answered),
    ("escaped invalid UTF-8 in path", request(b"GET", b"/%ff%c3%28?q=%ff"), answered),
    ("invalid UTF-8 in JSON", request(b"POST", b"/currency/add", b'{"code":"\xff\xfe\xfd","name":"\xc3("}'),
     answered),
    ("NUL in JSON", request(b"POST", b"/currency/add", b'{"code":"NU\x00","name":"x"}'), rejected),
    ("escaped NUL in JSON", request(b"POST", b"/currency/add", b'{"code":"N\\u0000L","name":"a\\u0000b"}'),
     answered),
    ("invalid UTF-8 in JSON key", request(b"POST", b"/trade/add", b'{"\xff\xfe":1,"sym\xc0bol":"x"}'), answered),
    ("pipelined requests", GET_ROOT + request(b"GET", b"/health") + GET_ROOT, lambda s: s == [200, 200, 200]),
    ("pipelined with a bad one inside", GET_ROOT + b"NOT A REQUEST\r\n\r\n" + GET_ROOT,
     lambda s: s == [200, 400]),
]


class MalformedRequests(unittest.TestCase):
    """Malformed requests get a 4xx reply or a closed connection, never a
    crash, and the server keeps serving."""

    @classmethod
    def setUpClass(cls):
        # Short timeouts, so that cut-short requests and idle keep-alive
        # connections are closed by the server soon.
        cls.server = Server(env={"PORTFOLIO_READ_TIMEOUT": "2", "PORTFOLIO_IDLE_TIMEOUT": "2"})
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_each_gets_a_4xx_or_a_close_and_the_server_goes_on(self):
        self.assertEqual(self.server.post_json("/currency/add", {"code": "USD", "name": "US Dollar"}).status, 201)
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(MALFORMED)) as pool:
            outcomes = list(pool.map(lambda case: exchange(self.server.port, case[1]), MALFORMED))
        for (name, _, acceptable), (statuses, leftover, closed, reset) in zip(MALFORMED, outcomes):
            with self.subTest(name):
                self.assertTrue(closed, "connection held open")
                self.assertTrue(acceptable(statuses), statuses)
                if not reset:
                    self.assertEqual(leftover, b"", "bytes after the last whole reply")
        self.assertIsNone(self.server.proc.poll(), self.server.stderr_text()[-2000:])
        for path in ["/", "/health", "/currency/list", "/trade/list"]:
            with self.subTest(path):
                r = self.server.get(path)
                self.assertEqual(r.status, 200)
        self.assertIsInstance(json.loads(self.server.get("/currency/list").body), list)


if __name__ == "__main__":
    unittest.main()
