"""Connection and body bounds: at most 256 connections per client address
and a bound on all connections (closed at once past it), and a bound on
the request body bytes buffered across all connections (503 past it)."""

import socket
import time
import unittest

from harness import Server

REQUEST = b"GET /styles/main HTTP/1.1\r\nHost: localhost\r\n\r\n"


def open_client(port, source="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(10)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def read_reply(s):
    """One reply's bytes (head and the body its Content-Length names); b"" when
    the server closed the connection without a reply."""
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                return data
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(body) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            body += chunk
        return head + b"\r\n\r\n" + body
    except ConnectionResetError:
        return data


def served(s):
    s.sendall(REQUEST)
    return read_reply(s).startswith(b"HTTP/1.1 200 ")


def refused(s):
    """True when the server closes the connection without answering."""
    try:
        s.sendall(REQUEST)
    except (BrokenPipeError, ConnectionResetError):
        return True
    return read_reply(s) == b""


class PerAddress(unittest.TestCase):
    def test_257th_connection_from_one_address_is_closed(self):
        with Server() as srv:
            clients = []
            try:
                for _ in range(256):
                    c = open_client(srv.port)
                    clients.append(c)
                    self.assertTrue(served(c))
                extra = open_client(srv.port)
                self.assertTrue(refused(extra), "the 257th connection was served")
                extra.close()
                # The admitted ones keep working, and another address is not affected.
                self.assertTrue(served(clients[0]))
                self.assertTrue(served(clients[255]))
                other = open_client(srv.port, source="127.0.0.2")
                self.assertTrue(served(other))
                other.close()
                # A connection that goes frees its place for the next one.
                clients.pop().close()
                deadline = time.time() + 10
                while True:
                    c = open_client(srv.port)
                    if served(c):
                        clients.append(c)
                        break
                    c.close()
                    self.assertLess(time.time(), deadline, "the freed place was never given again")
                    time.sleep(0.05)
                last = open_client(srv.port)
                self.assertTrue(refused(last))
                last.close()
            finally:
                for c in clients:
                    c.close()


class Total(unittest.TestCase):
    def test_a_full_server_closes_its_longest_idle_connection_to_make_room(self):
        # The real bound is 4,096; a test-only setting lowers it to 6.
        with Server(env={"PORTFOLIO_MAX_CONNECTIONS": "6"}) as srv:
            clients = []
            try:
                for i in range(6):
                    c = open_client(srv.port, source=f"127.0.0.{1 + i % 3}")
                    clients.append(c)
                    self.assertTrue(served(c))
                # Each newcomer is served; the one idle longest goes.
                for n, source in enumerate(("127.0.0.1", "127.0.0.9")):
                    with self.subTest(source=source):
                        c = open_client(srv.port, source=source)
                        self.assertTrue(served(c))
                        clients.append(c)
                        self.assertEqual(read_reply(clients[n]), b"", "the longest-idle connection stayed")
                self.assertTrue(all(served(c) for c in clients[2:]))
            finally:
                for c in clients:
                    c.close()

    def test_a_server_full_of_busy_connections_refuses_the_next(self):
        with Server(env={"PORTFOLIO_MAX_CONNECTIONS": "4"}) as srv:
            clients = []
            try:
                for i in range(4):
                    c = open_client(srv.port, source=f"127.0.0.{1 + i}")
                    clients.append(c)
                    # A head whose body is still to come: busy, not idle. The
                    # "100 Continue" tells that the server has read the head.
                    c.sendall(b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                              b"Expect: 100-continue\r\nContent-Length: 30\r\n\r\n")
                    self.assertEqual(c.recv(100), b"HTTP/1.1 100 Continue\r\n\r\n")
                    c.sendall(b"{")
                probe = open_client(srv.port, source="127.0.0.9")
                self.assertTrue(refused(probe))
                probe.close()
                body = b'"code":"BSY","name":"busy"}'.ljust(29)
                clients[0].sendall(body)
                self.assertTrue(read_reply(clients[0]).startswith(b"HTTP/1.1 201 "))
            finally:
                for c in clients:
                    c.close()


class BodyBytes(unittest.TestCase):
    def post_head(self, s, length):
        s.sendall(b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\n\r\n" % length)

    def test_bodies_past_the_bound_get_503_and_nothing_is_stored(self):
        # A bound of 64 KiB for the test; the real one is 256 MiB.
        with Server(env={"PORTFOLIO_MAX_BODY_BYTES": str(64 * 1024)}) as srv:
            body = b'{"code":"EUR","name":"Euro"}'
            padded = body + b" " * (40 * 1024 - len(body))
            first = open_client(srv.port)
            try:
                # Only what arrived counts: a declared length holds nothing.
                for _ in range(3):
                    declared = open_client(srv.port)
                    self.post_head(declared, 60 * 1024)
                    self.assertTrue(served(open_client(srv.port)))
                self.post_head(first, len(padded))
                first.sendall(padded[:30000])  # the rest comes later
                time.sleep(0.5)  # let the server read and count it
                second = open_client(srv.port)
                self.post_head(second, len(padded))
                try:
                    second.sendall(padded)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # refused before it was all sent
                reply = read_reply(second)
                second.close()
                self.assertTrue(reply.startswith(b"HTTP/1.1 503 "), reply[:200])
                self.assertIn(b"text/plain; charset=utf-8", reply)
                self.assertTrue(reply.endswith(
                    b"503 Service Unavailable: the server holds too many request bodies right now,"
                    b" try again later"), reply)
                # The first one finishes and is stored; its bytes are then free again.
                first.sendall(padded[30000:])
                done = read_reply(first)
                self.assertTrue(done.startswith(b"HTTP/1.1 201 "), done)
            finally:
                first.close()
            r = srv.post_json("/currency/add", '{"code":"USD","name":"Dollar"}' + " " * 30000)
            self.assertEqual(r.status, 201, r.body)
            codes = [c["Code"] for c in __import__("json").loads(srv.get("/currency/list").body)]
            self.assertEqual(sorted(codes), ["EUR", "USD"])
            # A single body larger than the whole bound never fits.
            r = srv.post_json("/currency/add", '{"code":"GBP","name":"Pound"}' + " " * (70 * 1024))
            self.assertEqual(r.status, 503, r.body)
            codes = [c["Code"] for c in __import__("json").loads(srv.get("/currency/list").body)]
            self.assertNotIn("GBP", codes)

    def test_chunked_bodies_are_counted_as_they_grow(self):
        with Server(env={"PORTFOLIO_MAX_BODY_BYTES": str(64 * 1024)}) as srv:
            s = open_client(srv.port)
            try:
                s.sendall(b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n")
                chunk = b" " * 8192
                reply = b""
                for _ in range(16):  # 128 KiB in all, past the bound
                    try:
                        s.sendall(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    except (BrokenPipeError, ConnectionResetError):
                        break
                reply = read_reply(s)
                self.assertTrue(reply.startswith(b"HTTP/1.1 503 "), reply[:200])
            finally:
                s.close()
            self.assertEqual(srv.get("/styles/main").status, 200)


class Heads(unittest.TestCase):
    def test_a_connection_without_a_whole_head_in_time_is_closed(self):
        # The real deadline is 10 s; a test-only setting lowers it to 1.
        with Server(env={"PORTFOLIO_HEAD_TIMEOUT": "1"}) as srv:
            silent = open_client(srv.port)
            partial = open_client(srv.port)
            partial.sendall(b"GET /styles/main HTTP/1.1\r\nHost: loc")
            kept = open_client(srv.port)
            try:
                self.assertTrue(served(kept))
                for s in (silent, partial):
                    self.assertEqual(read_reply(s), b"")  # closed, without waiting out a 10 s timeout
                # Between requests a connection may idle longer than the head deadline.
                time.sleep(1.5)
                self.assertTrue(served(kept))
            finally:
                for s in (silent, partial, kept):
                    s.close()

    def test_head_bytes_count_against_the_bound(self):
        with Server(env={"PORTFOLIO_MAX_BODY_BYTES": str(64 * 1024)}) as srv:
            s = open_client(srv.port)
            try:
                s.sendall(b"GET /styles/main HTTP/1.1\r\nHost: localhost\r\n")
                reply = b""
                for _ in range(16):  # 128 KiB of head fields, never ended
                    try:
                        s.sendall(b"X-Filler: " + b"f" * 8180 + b"\r\n")
                    except (BrokenPipeError, ConnectionResetError):
                        break
                reply = read_reply(s)
                self.assertTrue(reply.startswith(b"HTTP/1.1 503 "), reply[:200])
            finally:
                s.close()
            self.assertEqual(srv.get("/styles/main").status, 200)

    def test_declared_lengths_that_never_come_hold_nothing(self):
        # Eight declared 32 MiB bodies would fill the 256 MiB bound.
        with Server() as srv:
            held = [open_client(srv.port, source=f"127.0.0.{2 + i}") for i in range(8)]
            try:
                for s in held:
                    s.sendall(b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
                              b"Content-Length: 33554431\r\n\r\n")
                    self.assertEqual(s.recv(100), b"HTTP/1.1 100 Continue\r\n\r\n")  # its head was read
                # The owner's request, its head read on its own before its body.
                owner = open_client(srv.port)
                body = b'{"code":"EUR","name":"Euro"}'
                owner.sendall(b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                              b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(body))
                self.assertEqual(owner.recv(100), b"HTTP/1.1 100 Continue\r\n\r\n")
                owner.sendall(body)
                reply = read_reply(owner)
                owner.close()
                self.assertTrue(reply.startswith(b"HTTP/1.1 201 "), reply[:200])
            finally:
                for s in held:
                    s.close()


if __name__ == "__main__":
    unittest.main()
