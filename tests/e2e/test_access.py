"""Access control over real HTTP: the login endpoint, the session guard in
front of "/admin", and what the logs never show.

The session cookie is Secure: browsers keep it only over https or on
localhost. http.client sends it back over plain http regardless, which is
all these tests need."""

import base64
import os
import re
import shutil
import subprocess
import time
import unittest
from urllib.parse import urlencode

from harness import TOTP_SECRET, Reply, Server, ServerTestCase, totp

USER = "owner"
PASSWORD = "s3cret-pass"
FORM = "application/x-www-form-urlencoded"
PLAIN = "text/plain; charset=utf-8"
HTML = "text/html; charset=utf-8"
CORS = {
    "Access-Control-Allow-Origin": "http://localhost:8081",
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": "Content-Type, Authorization",
}
LOGIN_COOKIE = re.compile(r"^session=([A-Za-z0-9_-]{43}=); Path=/; Max-Age=86400; HttpOnly; Secure; SameSite=Lax$")
CLEARING_COOKIE = "session=; Path=/; Max-Age=0; HttpOnly; Secure"
SEE_OTHER = '<a href="/login">See Other</a>.\n\n'
MAX_FORM = 10 << 20


def env_file(secret, password=PASSWORD):
    return f"username={USER}\npassword={password}\nAUTH_TOTP_SECRET={secret}\n"


def fresh_secret():
    """A random secret, so the log check looks for text no other run wrote."""
    return base64.b32encode(os.urandom(20)).decode()


def leading_zero_secret(steps=4):
    """A fresh secret whose codes start with "0" for the current step and the
    next few, so a code without its leading zero can be tried while the class
    runs."""
    now = time.time()
    while True:
        secret = fresh_secret()
        if all(totp(secret, now + 30 * i).startswith("0") for i in range(steps)):
            return secret


def login_request(server, body=None, content_type=FORM, query=None):
    path = "/auth/login" + ("?" + query if query is not None else "")
    headers = {"Content-Type": content_type} if content_type is not None else {}
    return server.request("POST", path, body=body, headers=headers)


def within_one_step(send):
    """Calls send(t) with the current time and returns its reply, retrying
    once when the 30-second step changed before the reply came back."""
    for _ in range(2):
        step = int(time.time() // 30)
        reply = send(step * 30 + 15)
        if int(time.time() // 30) == step:
            return reply
    raise AssertionError("the time step changed twice during one login")


def log_in(server, secret, user=USER, password=PASSWORD):
    """A real login; returns the issued token."""
    reply = within_one_step(lambda t: login_request(
        server, urlencode({"username": user, "password": password, "auth_code": totp(secret, t)})))
    m = LOGIN_COOKIE.match(reply.header("Set-Cookie") or "")
    if reply.status != 200 or m is None:
        raise AssertionError(f"login failed: {reply.status} {reply.body!r} {reply.header('Set-Cookie')!r}")
    return m.group(1)


def send_raw_headers(server, method, path, headers):
    """A request whose headers are a list, so a name may repeat."""
    conn = server.connection()
    try:
        conn.putrequest(method, path)
        for name, value in headers:
            conn.putheader(name, value)
        conn.endheaders()
        resp = conn.getresponse()
        return Reply(resp.status, resp.getheaders(), resp.read())
    finally:
        conn.close()


class AccessAsserts(unittest.TestCase):
    def assertCors(self, reply):
        for name, value in CORS.items():
            self.assertEqual(reply.header_all(name), [value], name)

    def assertError(self, reply, status, message):
        self.assertEqual((reply.status, reply.text), (status, message + "\n"))
        self.assertEqual(reply.header("Content-Type"), PLAIN)
        self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")
        self.assertEqual(reply.header_all("Set-Cookie"), [])
        self.assertIsNone(reply.header("HX-Redirect"))
        self.assertCors(reply)

    def assertLoggedIn(self, reply):
        """Checks the success reply and returns its token."""
        self.assertEqual(reply.status, 200, reply.body)
        self.assertEqual(reply.body, b"")
        self.assertEqual(reply.header("HX-Redirect"), "/admin")
        self.assertCors(reply)
        cookies = reply.header_all("Set-Cookie")
        self.assertEqual(len(cookies), 1, cookies)
        m = LOGIN_COOKIE.match(cookies[0])
        self.assertIsNotNone(m, cookies[0])
        token = m.group(1)
        raw = base64.urlsafe_b64decode(token)
        self.assertEqual(len(raw), 32)
        self.assertEqual(base64.urlsafe_b64encode(raw).decode(), token)
        return token

    def assertRedirectToLogin(self, reply, method="GET", cleared=False):
        self.assertEqual(reply.status, 303, reply.body[:200])
        self.assertEqual(reply.header("Location"), "/login")
        self.assertEqual(reply.header_all("Set-Cookie"), [CLEARING_COOKIE] if cleared else [])
        self.assertEqual(reply.header("Content-Type"), HTML if method in ("GET", "HEAD") else None)
        self.assertEqual(reply.text, SEE_OTHER if method == "GET" else "")
        self.assertCors(reply)


class Login(ServerTestCase, AccessAsserts):
    @classmethod
    def setUpClass(cls):
        cls.secret = leading_zero_secret()
        cls.env_file = env_file(cls.secret)
        super().setUpClass()

    def attempt(self, build):
        """build(code) -> keyword arguments of login_request; code(k) is the
        right code of the step k steps away from now."""
        return within_one_step(lambda t: login_request(self.server, **build(lambda k=0: totp(self.secret, t + 30 * k))))

    def test_failures(self):
        # A login setting that vanishes after start-up ("env var missing") cannot
        # be arranged from outside: start-up refuses to run without them.
        def fields(**f):
            return urlencode(dict({"username": USER, "password": PASSWORD}, **f))

        invalid, empty, wrong = "invalid form data", "form value is empty", "username or password is not valid"
        code = "invalid auth code"
        cases = [
            ("';' separator in the body", 400, invalid,
             lambda c: dict(body=f"username={USER};password={PASSWORD}&auth_code={c()}")),
            ("';' separator in the query", 400, invalid,
             lambda c: dict(body=fields(auth_code=c()), query="a=1;b=2")),
            ("bad escape", 400, invalid, lambda c: dict(body=fields(auth_code=c()) + "&x=%zz")),
            ("escape cut short", 400, invalid, lambda c: dict(body=fields(auth_code=c()) + "&x=%4")),
            ("bad escape in the query", 400, invalid, lambda c: dict(body=fields(auth_code=c()), query="x=%g0")),
            ("body one byte over 10 MiB", 400, invalid,
             lambda c: dict(body=(fields(auth_code=c()) + "&pad=").ljust(MAX_FORM + 1, "x"))),
            ("content type without subtype", 400, invalid,
             lambda c: dict(body=fields(auth_code=c()), content_type="application/")),
            ("parameter without value", 400, invalid,
             lambda c: dict(body=fields(auth_code=c()), content_type=FORM + "; charset")),
            ("parameter given twice", 400, invalid,
             lambda c: dict(body=fields(auth_code=c()), content_type=FORM + "; a=1; a=2")),
            ("missing user name", 400, empty,
             lambda c: dict(body=urlencode({"password": PASSWORD, "auth_code": c()}))),
            ("empty password", 400, empty, lambda c: dict(body=fields(password="", auth_code=c()))),
            ("empty auth_code", 400, empty, lambda c: dict(body=fields(auth_code=""))),
            ("empty body", 400, empty, lambda c: dict(body="")),
            ("multipart form", 400, empty, lambda c: dict(
                body="".join(f'--XyZ\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n{v}\r\n'
                             for k, v in [("username", USER), ("password", PASSWORD), ("auth_code", c())])
                + "--XyZ--\r\n",
                content_type="multipart/form-data; boundary=XyZ")),
            ("form body sent as plain text", 400, empty,
             lambda c: dict(body=fields(auth_code=c()), content_type="text/plain")),
            ("wrong password", 401, wrong, lambda c: dict(body=fields(password="wrong", auth_code=c()))),
            ("password in other case", 401, wrong,
             lambda c: dict(body=fields(password=PASSWORD.upper(), auth_code=c()))),
            ("password with a trailing blank", 401, wrong,
             lambda c: dict(body=fields(password=PASSWORD + " ", auth_code=c()))),
            ("password prefix", 401, wrong, lambda c: dict(body=fields(password=PASSWORD[:-1], auth_code=c()))),
            ("wrong user name", 401, wrong, lambda c: dict(body=fields(username="admin", auth_code=c()))),
            ("user name in other case", 401, wrong, lambda c: dict(body=fields(username="Owner", auth_code=c()))),
            ("wrong password is reported before a wrong code", 401, wrong,
             lambda c: dict(body=fields(password="wrong", auth_code="x"))),
            ("first password value counts", 401, wrong,
             lambda c: dict(body=f"password=wrong&password={PASSWORD}&username={USER}&auth_code={c()}")),
            ("body value comes before the query", 401, wrong,
             lambda c: dict(body=fields(password="wrong", auth_code=c()), query=urlencode({"password": PASSWORD}))),
            ("previous step's code", 401, code, lambda c: dict(body=fields(auth_code=c(-1)))),
            ("next step's code", 401, code, lambda c: dict(body=fields(auth_code=c(1)))),
            ("seven digits, one appended", 401, code, lambda c: dict(body=fields(auth_code=c() + "0"))),
            ("seven digits, zero prepended", 401, code, lambda c: dict(body=fields(auth_code="0" + c()))),
            ("blank inside", 401, code, lambda c: dict(body=fields(auth_code=c()[:3] + " " + c()[3:]))),
            ("leading blank", 401, code, lambda c: dict(body=fields(auth_code=" " + c()))),
            ("trailing blank", 401, code, lambda c: dict(body=fields(auth_code=c() + " "))),
            ("missing leading zero", 401, code, lambda c: dict(body=fields(auth_code=c()[1:]))),
            ("not digits", 401, code, lambda c: dict(body=fields(auth_code="abcdef"))),
            ("first auth_code value counts", 401, code,
             lambda c: dict(body=fields(auth_code=c(-1)) + "&auth_code=" + c())),
        ]
        for name, status, message, build in cases:
            with self.subTest(name):
                self.assertError(self.attempt(build), status, message)

    def test_success(self):
        def fields(code, **f):
            return urlencode(dict({"username": USER, "password": PASSWORD, "auth_code": code}, **f))

        cases = [
            ("url-encoded body", lambda c: dict(body=fields(c()))),
            ("query string on an empty POST", lambda c: dict(body=None, content_type=None, query=fields(c()))),
            ("query string with a non-form body", lambda c: dict(body="{}", content_type="application/json",
                                                                query=fields(c()))),
            ("fields split between body and query",
             lambda c: dict(body=urlencode({"password": PASSWORD}), query=urlencode({"username": USER,
                                                                                     "auth_code": c()}))),
            ("media type in other case with a charset", lambda c: dict(
                body=fields(c()), content_type="Application/X-WWW-Form-URLEncoded; charset=UTF-8")),
            ("first code counts", lambda c: dict(body=fields(c()) + "&auth_code=" + c(-1))),
            ("body of exactly 10 MiB", lambda c: dict(body=(fields(c()) + "&pad=").ljust(MAX_FORM, "x"))),
        ]
        tokens = []
        for name, build in cases:
            with self.subTest(name):
                tokens.append(self.assertLoggedIn(self.attempt(build)))
        self.assertEqual(len(set(tokens)), len(tokens), tokens)

    def test_get_is_served_the_dashboard(self):
        page = self.server.get("/").body
        for method in ["GET", "HEAD"]:
            with self.subTest(method):
                r = self.server.request(method, "/auth/login?" + urlencode(
                    {"username": USER, "password": PASSWORD, "auth_code": totp(self.secret)}))
                self.assertEqual((r.status, r.header("Content-Type")), (200, HTML))
                self.assertEqual(r.body, page if method == "GET" else b"")
                self.assertEqual(r.header_all("Set-Cookie"), [])
                self.assertIsNone(r.header("HX-Redirect"))
                self.assertCors(r)

    @unittest.skipUnless(shutil.which("oathtool"), "oathtool is not installed")
    def test_codes_agree_with_oathtool(self):
        def oathtool(secret, *extra):
            return subprocess.run(["oathtool", "--totp", "-b", *extra, secret], capture_output=True, text=True,
                                  check=True).stdout.strip()

        # Fixed moments first: they pin the harness's own code generator.
        for moment, epoch in [("2009-02-13 23:31:30 UTC", 1234567890), ("2033-05-18 03:33:20 UTC", 2000000000)]:
            for secret in [TOTP_SECRET, self.secret]:
                with self.subTest(moment=moment, secret=secret):
                    self.assertEqual(oathtool(secret, "--now", moment), totp(secret, epoch))

        def send(t):
            code = oathtool(self.secret)
            self.assertEqual(code, totp(self.secret, t))
            return login_request(self.server, urlencode({"username": USER, "password": PASSWORD, "auth_code": code}))

        self.assertLoggedIn(within_one_step(send))


class UnusableSecret(AccessAsserts):
    def test_secret_that_is_not_strict_base32(self):
        cases = [
            ("lower case", TOTP_SECRET.lower(), TOTP_SECRET),
            ("'=' padding", "GEZDGNBVGY======", "GEZDGNBVGY"),
        ]
        for name, secret, meant in cases:
            with self.subTest(name), Server(env_file=env_file(secret)) as s:
                right = within_one_step(lambda t: login_request(s, urlencode(
                    {"username": USER, "password": PASSWORD, "auth_code": totp(meant, t)})))
                self.assertError(right, 401, "error validating TOTP code: secret is not a valid base32")
                wrong = within_one_step(lambda t: login_request(s, urlencode(
                    {"username": USER, "password": "wrong", "auth_code": totp(meant, t)})))
                self.assertError(wrong, 401, "username or password is not valid")


class Guard(ServerTestCase, AccessAsserts):
    @classmethod
    def setUpClass(cls):
        cls.secret = fresh_secret()
        cls.env_file = env_file(cls.secret)
        super().setUpClass()
        cls.token = log_in(cls.server, cls.secret)

    def assertAdminPage(self, reply, method="GET"):
        self.assertEqual(reply.status, 200, reply.body[:200])
        self.assertEqual(reply.header("Content-Type"), HTML)
        self.assertEqual(reply.header_all("Set-Cookie"), [])
        self.assertIsNone(reply.header("Location"))
        self.assertCors(reply)
        if method == "HEAD":
            self.assertEqual(reply.body, b"")
        else:
            self.assertIn("<title>Portfolio Admin", reply.text)

    def test_requests_to_admin(self):
        t = self.token
        unknown = t[:-2] + ("A" if t[-2] != "A" else "E") + "="
        # (name, method, headers, outcome): "page", "redirect" or "cleared".
        cases = [
            ("no cookie", "GET", [], "redirect"),
            ("other cookies only", "GET", [("Cookie", f"other=1; xsession={t}")], "redirect"),
            ("name in other case", "GET", [("Cookie", f"Session={t}")], "redirect"),
            ("unknown token", "GET", [("Cookie", "session=never-issued")], "cleared"),
            ("token with one character changed", "GET", [("Cookie", f"session={unknown}")], "cleared"),
            ("token prefix", "GET", [("Cookie", f"session={t[:-1]}")], "cleared"),
            ("empty value", "GET", [("Cookie", "session=")], "cleared"),
            ("empty quoted value", "GET", [("Cookie", 'session=""')], "cleared"),
            ("valid token", "GET", [("Cookie", f"session={t}")], "page"),
            ("valid token among others", "GET", [("Cookie", f"a=1; session={t}; b=2")], "page"),
            ("quoted token", "GET", [("Cookie", f'session="{t}"')], "page"),
            ("valid first, unknown second", "GET", [("Cookie", f"session={t}; session=never-issued")], "page"),
            ("unknown first, valid second", "GET", [("Cookie", f"session=never-issued; session={t}")], "cleared"),
            ("unknown in the first Cookie header, valid in the second", "GET",
             [("Cookie", "session=never-issued"), ("Cookie", f"session={t}")], "cleared"),
            ("POST with a valid token", "POST", [("Cookie", f"session={t}")], "page"),
            ("POST without cookie", "POST", [], "redirect"),
            ("POST with an unknown token", "POST", [("Cookie", "session=never-issued")], "cleared"),
            ("HEAD with a valid token", "HEAD", [("Cookie", f"session={t}")], "page"),
            ("HEAD without cookie", "HEAD", [], "redirect"),
            ("HEAD with an unknown token", "HEAD", [("Cookie", "session=never-issued")], "cleared"),
            ("PUT with a valid token", "PUT", [("Cookie", f"session={t}")], "page"),
        ]
        for name, method, headers, outcome in cases:
            with self.subTest(name):
                r = send_raw_headers(self.server, method, "/admin", headers)
                if outcome == "page":
                    self.assertAdminPage(r, method)
                else:
                    self.assertRedirectToLogin(r, method, cleared=outcome == "cleared")

    def test_every_login_opens_admin(self):
        first, second = log_in(self.server, self.secret), log_in(self.server, self.secret)
        self.assertNotEqual(first, second)
        for token in [self.token, first, second]:
            with self.subTest(token=token):
                self.assertAdminPage(self.server.get("/admin", headers={"Cookie": f"session={token}"}))


class Restart(AccessAsserts):
    def test_a_restart_forgets_every_token(self):
        secret = fresh_secret()
        with Server(env_file=env_file(secret)) as s:
            token = log_in(s, secret)
            cookie = {"Cookie": f"session={token}"}
            self.assertEqual(s.get("/admin", headers=cookie).status, 200)
            s.restart()
            self.assertRedirectToLogin(s.get("/admin", headers=cookie), cleared=True)
            fresh = log_in(s, secret)
            self.assertEqual(s.get("/admin", headers={"Cookie": f"session={fresh}"}).status, 200)
            self.assertRedirectToLogin(s.get("/admin", headers=cookie), cleared=True)


class NothingSecretInTheLogs(AccessAsserts):
    def test_logs_hold_no_submitted_value_and_no_secret(self):
        secret = fresh_secret()
        password = "pw-" + base64.b32encode(os.urandom(10)).decode()
        wrong_user, wrong_password = "user-" + os.urandom(6).hex(), "guess-" + os.urandom(6).hex()
        submitted, tokens = [], []

        def send(fields, via_query=False):
            def go(t):
                f = dict(fields, auth_code=fields["auth_code"](t))
                submitted.append(f["auth_code"])
                if via_query:
                    return login_request(s, None, content_type=None, query=urlencode(f))
                return login_request(s, urlencode(f))
            return within_one_step(go)

        with Server(env_file=env_file(secret, password=password)) as s:
            right = {"username": USER, "password": password, "auth_code": lambda t: totp(secret, t)}
            for via_query in [False, True]:
                tokens.append(self.assertLoggedIn(send(right, via_query)))
            attempts = [
                dict(right, password=wrong_password),
                dict(right, username=wrong_user),
                dict(right, auth_code=lambda t: totp(secret, t - 30)),
            ]
            for fields in attempts:
                for via_query in [False, True]:
                    self.assertEqual(send(fields, via_query).status, 401)
            for token in tokens:
                s.get("/admin", headers={"Cookie": f"session={token}"})
            s.get("/admin", headers={"Cookie": f"session={wrong_password}"})
            requests = s.stderr_text().count("Incoming request: POST /auth/login from ")
            logs = s.stdout_text() + s.stderr_text()

        # The log is written: the login requests themselves are in it.
        self.assertEqual(requests, 8, logs)
        for name, values in [("secret", [secret]), ("password", [password, wrong_password]),
                             ("user name", [wrong_user]), ("code", submitted), ("token", tokens)]:
            for value in values:
                with self.subTest(name, value=value):
                    self.assertNotIn(value, logs)


if __name__ == "__main__":
    unittest.main()
