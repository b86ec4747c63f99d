"""The front layer and the router: log lines, CORS, preflight, path
cleaning, matching order, HEAD, and what lies below them."""

import re
import socket
import time
import unittest

from harness import DEFAULT_ENV, TIMESTAMP, Server, ServerTestCase

CORS = {
    "Access-Control-Allow-Origin": "http://localhost:8081",
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": "Content-Type, Authorization",
}


class Pipeline(ServerTestCase):
    def dashboard(self):
        return self.server.get("/").body

    def assertCors(self, reply, origin="http://localhost:8081"):
        expected = dict(CORS, **{"Access-Control-Allow-Origin": origin})
        for name, value in expected.items():
            self.assertEqual(reply.header_all(name), [value], name)

    def log_lines_since(self, mark):
        deadline = time.time() + 2
        while True:
            lines = self.server.stderr_text()[mark:].splitlines()
            if lines or time.time() > deadline:
                return lines
            time.sleep(0.02)

    def test_options_on_any_path_is_answered_before_routing(self):
        for path in ["/admin", "/trade/add", "/no/such/path", "/styles/../x"]:
            with self.subTest(path=path):
                r = self.server.request("OPTIONS", path)
                self.assertEqual(r.status, 204)
                self.assertEqual(r.body, b"")
                self.assertIsNone(r.header("Set-Cookie"))
                self.assertIsNone(r.header("Location"))
                self.assertCors(r)

    def test_catch_all_serves_the_dashboard(self):
        page = self.dashboard()
        self.assertIn(b"<!DOCTYPE html>", page)
        cases = [("GET", "/anything"), ("GET", "/trade/add"), ("POST", "/"), ("GET", "/auth/login"),
                 ("POST", "/trade/list"), ("GET", "/health/"), ("GET", "/HEALTH"), ("DELETE", "/styles")]
        for method, path in cases:
            with self.subTest(method=method, path=path):
                r = self.server.request(method, path)
                self.assertEqual(r.status, 200)
                self.assertEqual(r.header("Content-Type"), "text/html; charset=utf-8")
                self.assertEqual(r.body, page)
                self.assertCors(r)

    def test_path_only_routes_take_every_method(self):
        for method in ["GET", "POST", "PUT"]:
            with self.subTest(method=method):
                r = self.server.request(method, "/styles/main")
                self.assertEqual(r.status, 200)
                self.assertEqual(r.header("Content-Type"), "text/css; charset=utf-8")

    def test_head_gets_headers_without_body(self):
        get = self.server.get("/trade/add")
        head = self.server.request("HEAD", "/trade/add")
        self.assertEqual(head.status, 200)
        self.assertEqual(head.body, b"")
        self.assertEqual(head.header("Content-Type"), "text/html; charset=utf-8")
        self.assertEqual(head.header("Content-Length"), str(len(get.body)))

    def test_redirects_to_the_cleaned_path(self):
        cases = [
            ("/styles/../admin", "/admin"),
            ("//health", "/health"),
            ("/a/./b/", "/a/b/"),
            ("/x/..", "/"),
            ("//health?x=1&y=%20", "/health?x=1&y=%20"),
            ("/a%20b//c", "/a%20b/c"),
        ]
        for path, location in cases:
            with self.subTest(path=path):
                r = self.server.get(path)
                self.assertEqual(r.status, 301)
                self.assertEqual(r.header("Location"), location)
                self.assertEqual(r.header("Content-Type"), "text/html; charset=utf-8")
                self.assertEqual(r.text, '<a href="%s">Moved Permanently</a>.\n\n' % location.replace("&", "&amp;"))
                self.assertCors(r)
        post = self.server.request("POST", "//health")
        self.assertEqual((post.status, post.header("Location"), post.body), (301, "/health", b""))
        self.assertIsNone(post.header("Content-Type"))

    def test_log_line_per_request(self):
        cases = [
            ({}, "/some/path", "Incoming request: GET /some/path from "),
            ({"Origin": "http://example.test"}, "/x", "Incoming request: GET /x from http://example.test"),
            ({}, "/a%20b?q=1", "Incoming request: GET /a b from "),
            ({}, "/line%0Abreak", "Incoming request: GET /line\\nbreak from "),
        ]
        for headers, path, line in cases:
            with self.subTest(path=path):
                mark = len(self.server.stderr_text())
                self.server.get(path, headers=headers)
                lines = self.log_lines_since(mark)
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], "^" + TIMESTAMP + re.escape(line) + "$")

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        conn = self.server.connection()
        try:
            for _ in range(3):
                conn.request("GET", "/styles/login")
                r = conn.getresponse()
                r.read()
                self.assertEqual(r.status, 200)
        finally:
            conn.close()

    def test_below_the_front_layer(self):
        cases = [
            ("server-wide OPTIONS", b"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", b"HTTP/1.1 200 OK\r\n"),
            ("bad request line", b"NOT A REQUEST\r\n\r\n", b"HTTP/1.1 400 Bad Request\r\n"),
            ("missing Host", b"GET / HTTP/1.1\r\n\r\n", b"HTTP/1.1 400 Bad Request\r\n"),
            ("bad escape in path", b"GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", b"HTTP/1.1 400 Bad Request\r\n"),
            ("oversized head", b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * (2 << 20) + b"\r\n\r\n",
             b"HTTP/1.1 431 "),
            ("bad chunking", b"POST /trade/add HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
             b"HTTP/1.1 400 Bad Request\r\n"),
        ]
        for name, raw, start in cases:
            with self.subTest(name):
                reply = self.server.raw(raw)
                self.assertTrue(reply.startswith(start), reply[:200])
        star = self.server.raw(b"OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        self.assertNotIn(b"Access-Control-Allow-Origin", star)
        self.assertEqual(self.server.get("/").status, 200)


class CorsOriginSetting(unittest.TestCase):
    def test_origin_from_environment_and_from_env_file(self):
        cases = [
            ({"CORS_ORIGIN": "https://portfolio.example"}, DEFAULT_ENV, "https://portfolio.example"),
            (None, DEFAULT_ENV + "CORS_ORIGIN=http://localhost:3000\n", "http://localhost:3000"),
        ]
        for env, env_file, origin in cases:
            with self.subTest(origin=origin), Server(env_file=env_file, env=env) as s:
                r = s.get("/nowhere", headers={"Origin": "http://other.example"})
                self.assertEqual(r.header("Access-Control-Allow-Origin"), origin)
                self.assertIsNone(r.header("Access-Control-Allow-Credentials"))


if __name__ == "__main__":
    unittest.main()
