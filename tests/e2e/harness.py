"""Starts the real server binary in a temporary directory and talks to it
over loopback. Every end-to-end test module builds on this."""

import base64
import hashlib
import hmac
import http.client
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("PORTFOLIO_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "portfolio"))

TOTP_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
DEFAULT_ENV = f"username=owner\npassword=s3cret-pass\nAUTH_TOTP_SECRET={TOTP_SECRET}\n"


def totp(secret, at=None):
    """The six-digit code of `secret` (Base32) for the 30-second step of `at`."""
    key = base64.b32decode(secret + "=" * (-len(secret) % 8))
    counter = int((time.time() if at is None else at) // 30)
    digest = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return f"{value % 1000000:06d}"


# The server's log line once it accepts connections, naming the port it got.
LISTENING = re.compile(r"Listening on (\S+):(\d+)\n")


SECURITY_SETTINGS = ("API_TOKEN", "DASHBOARD_PUBLIC", "LOGIN_GUARD", "ALLOWED_HOSTS")


def clean_env(extra=None):
    """The test process's environment without the login and security
    settings, plus `extra`. The login guard is off unless `extra` sets it:
    the older tests replay many logins within one 30-second step and long
    runs of failures, which the guard would refuse."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("username", "password", "AUTH_TOTP_SECRET", "CORS_ORIGIN", "OWNER_NAME", "OWNER_EMAIL")
           + SECURITY_SETTINGS}
    env["LOGIN_GUARD"] = "off"
    env.update(extra or {})
    env = {k: v for k, v in env.items() if v is not None}
    return env


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # list of (name, value) in order
        self.body = body

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def header_all(self, name):
        return [v for n, v in self.headers if n.lower() == name.lower()]

    @property
    def text(self):
        return self.body.decode("utf-8")


class Server:
    """One server process in its own directory. Use as a context manager."""

    def __init__(self, env_file=DEFAULT_ENV, env=None, args=None, workdir=None, extra_args=None, preexec=None):
        self.env_file = env_file
        self.extra_args = extra_args or []  # after the default -host and -port
        self.env = clean_env(env)
        self.args = args
        self.preexec = preexec  # run in the child before the binary starts
        self.dir = workdir or tempfile.mkdtemp(prefix="portfolio-e2e-")
        self.own_dir = workdir is None
        self.port = None
        self.proc = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, timeout=30):
        if self.env_file is not None:
            path = os.path.join(self.dir, ".env")
            with open(path, "w") as f:
                f.write(self.env_file)
        # Port 0: the kernel picks a free port as the server binds, so no
        # other process can take it between a choice and the bind.
        args = self.args if self.args is not None else ["-host", "127.0.0.1", "-port", "0"] + self.extra_args
        self.port = None
        self.stdout = open(os.path.join(self.dir, "stdout.log"), "wb")
        self.stderr = open(os.path.join(self.dir, "stderr.log"), "wb")
        self.proc = subprocess.Popen([BIN] + args, cwd=self.dir, env=self.env,
                                     stdout=self.stdout, stderr=self.stderr, stdin=subprocess.DEVNULL,
                                     preexec_fn=self.preexec)
        deadline = time.time() + timeout
        while time.time() < deadline:
            listening = LISTENING.search(self.stderr_text())
            if listening:
                self.port = int(listening.group(2))
                return
            if self.proc.poll() is not None:
                raise RuntimeError(f"server exited with {self.proc.returncode}: {self.stderr_text()}")
            time.sleep(0.02)
        raise RuntimeError("server did not start listening: " + self.stderr_text())

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (getattr(self, "stdout", None), getattr(self, "stderr", None)):
            if f:
                f.close()

    def restart(self):
        self.stop()
        self.start()

    def stdout_text(self):
        with open(os.path.join(self.dir, "stdout.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr_text(self):
        with open(os.path.join(self.dir, "stderr.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def connection(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None):
        conn = self.connection()
        try:
            if isinstance(body, str):
                body = body.encode("utf-8")
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            data = resp.read()
            return Reply(resp.status, resp.getheaders(), data)
        finally:
            conn.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post_json(self, path, payload):
        import json
        body = payload if isinstance(payload, (str, bytes)) else json.dumps(payload)
        return self.request("POST", path, body=body, headers={"Content-Type": "application/json"})

    def raw(self, data, read_timeout=5):
        """Sends raw bytes and returns everything the server sends back until it closes or goes quiet."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=read_timeout) as s:
            s.sendall(data)
            chunks = []
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    chunks.append(chunk)
            except socket.timeout:
                pass
            return b"".join(chunks)


def run_once(args=None, env_file=DEFAULT_ENV, env=None, workdir=None, timeout=15):
    """Runs the binary to its end (for start-up failures): (status, stdout, stderr)."""
    d = workdir or tempfile.mkdtemp(prefix="portfolio-e2e-")
    try:
        if env_file is not None:
            with open(os.path.join(d, ".env"), "w") as f:
                f.write(env_file)
        p = subprocess.run([BIN] + (args or []), cwd=d, env=clean_env(env), capture_output=True,
                           timeout=timeout, stdin=subprocess.DEVNULL)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    finally:
        if workdir is None:
            shutil.rmtree(d, ignore_errors=True)


TIMESTAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "


class ServerTestCase(unittest.TestCase):
    """A test case with one fresh server per test class."""

    env_file = DEFAULT_ENV
    server_env = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server(env_file=cls.env_file, env=cls.server_env)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.server.dir, ignore_errors=True)
