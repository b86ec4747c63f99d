#!/usr/bin/env python3
"""Runs eleven attacks of a stranger on the network against a release build
and prints, for each, the server's peak memory (VmHWM), whether the owner's
own requests kept being served while it ran, and what the attack got.

Heavy (gigabytes over loopback, thousands of sockets): not part of the test
suite. Usage: tests/attacks/run.py --bin build-rel/portfolio [--only 1,3]

Each attack gets a fresh server, so each peak is its own."""

import argparse
import base64
import hashlib
import hmac
import http.client
import json
import os
import resource
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import urlencode

TOTP_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
USER, PASSWORD, TOKEN = "owner", "s3cret-pass", "attack-token-" + "x" * 32
FORM = "application/x-www-form-urlencoded"


def totp(at=None):
    key = base64.b32decode(TOTP_SECRET)
    counter = int((time.time() if at is None else at) // 30)
    digest = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    return f"{(struct.unpack('>I', digest[offset:offset + 4])[0] & 0x7FFFFFFF) % 1000000:06d}"


class Server:
    def __init__(self, binary, env=None):
        self.binary = os.path.abspath(binary)
        self.dir = tempfile.mkdtemp(prefix="portfolio-attack-")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("username", "password", "AUTH_TOTP_SECRET", "API_TOKEN", "LOGIN_GUARD",
                                 "CORS_ORIGIN", "TRUSTED_PROXIES", "DASHBOARD_PUBLIC")}
        self.env.update(env or {})

    def __enter__(self):
        with open(os.path.join(self.dir, ".env"), "w") as f:
            f.write(f"username={USER}\npassword={PASSWORD}\nAUTH_TOTP_SECRET={TOTP_SECRET}\nAPI_TOKEN={TOKEN}\n")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.log = open(os.path.join(self.dir, "stderr.log"), "wb")
        self.proc = subprocess.Popen([self.binary, "-host", "127.0.0.1", "-port", str(self.port)], cwd=self.dir,
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=self.log,
                                     stdin=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("server exited: " + open(os.path.join(self.dir, "stderr.log")).read()[-500:])
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return self
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("server did not start")

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def peak_mib(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1]) / 1024
        except OSError:
            pass
        return float("nan")

    def alive(self):
        return self.proc.poll() is None

    def request(self, method, path, body=None, headers=None, timeout=30, source=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout,
                                          source_address=(source, 0) if source else None)
        try:
            if isinstance(body, str):
                body = body.encode()
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, resp.getheaders(), resp.read()
        finally:
            conn.close()

    def owner(self, method, path, body=None, content_type="application/json", extra=None):
        headers = {"Authorization": "Bearer " + TOKEN, "Content-Type": content_type}
        headers.update(extra or {})
        return self.request(method, path, body, headers)

    def seed(self):
        for code, name in (("USD", "US Dollar"), ("EUR", "Euro")):
            self.owner("POST", "/currency/add", json.dumps({"code": code, "name": name}))
        self.owner("POST", "/company/add", json.dumps({"symbol": "SAP", "shares_outstanding": 1000, "price": 100,
                                                       "currency_code": "EUR"}))
        self.owner("POST", "/trade/add", json.dumps({"symbol": "SAP", "shares": 10, "product": 0, "type": 0,
                                                     "price": 100, "currency_code": "EUR",
                                                     "date": "2024-01-02T00:00:00Z"}))


SMALL_IMPORT = "date,type,symbol,shares,price,currency\n" + "2024-01-02,buy,SAP,1,100,EUR\n" * 3000  # ~90 KiB


class OwnerProbe:
    """The owner's requests, made again and again while an attack runs: the
    health report and a dry-run import of some 90 KiB (its head and body
    arrive apart). Served: every one answered as it should be."""

    def __init__(self, server, interval=0.3, checks=None):
        self.server, self.interval = server, interval
        self.checks = checks or [
            lambda s: s.request("GET", "/health", timeout=10)[0] == 200,
            # A report either way: 200, or 400 on a server not seeded.
            lambda s: s.owner("POST", "/import/trades?dry_run=1", SMALL_IMPORT, "text/csv")[0] in (200, 400),
        ]
        self.tries = self.failures = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set():
            for check in self.checks:
                self.tries += 1
                try:
                    ok = check(self.server)
                except Exception:
                    ok = False
                self.failures += 0 if ok else 1
            self.stop.wait(self.interval)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(60)

    def verdict(self):
        if self.tries == 0:
            return "not tried"
        return "yes" if self.failures == 0 else f"no ({self.failures} of {self.tries} failed)"


def client(port, source="127.0.0.1", timeout=30):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def raw_status(s):
    try:
        data = s.recv(200)
    except OSError:
        return "closed"
    if not data:
        return "closed"
    return data.split(b"\r\n", 1)[0].decode(errors="replace")


def in_threads(n, work):
    threads = [threading.Thread(target=work, args=(i,), daemon=True) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(300)


# Each attack: (server env, function(server) -> text of what the attacker got).

def attack_login_forms(srv):
    body = b"a&" * (10485760 // 2)
    statuses = []

    def one(i):
        try:
            statuses.append(srv.request("POST", "/auth/login", body, {"Content-Type": FORM}, timeout=120,
                                        source="127.0.5.1")[0])
        except Exception as e:
            statuses.append(type(e).__name__)

    with OwnerProbe(srv) as probe:
        in_threads(24, one)
    return probe, "24 x 10 MiB login forms: " + summary(statuses)


def attack_performance_window(srv):
    srv.seed()
    socks = []

    def one(i):
        s = client(srv.port)
        s.sendall(b"GET /portfolio/performance?from=0000-01-01&to=9999-12-31&step=day HTTP/1.1\r\n"
                  b"Host: localhost\r\n\r\n")
        socks.append(s)  # never read

    with OwnerProbe(srv) as probe:
        in_threads(16, one)
        time.sleep(8)
        imported = srv.owner("POST", "/import/trades", "date,type,symbol,shares,price,currency\n"
                             "0000-01-01,buy,SAP,1,1,EUR\n", "text/csv")[0]
        plain = srv.request("GET", "/portfolio/performance", timeout=120)
    for s in socks:
        s.close()
    return probe, (f"16 unread 0000-9999 day windows; import of a trade dated 0000-01-01: {imported}; "
                   f"plain /portfolio/performance: {plain[0]}, {len(plain[2]) / 1e6:.1f} MB")


def attack_heads(srv):
    head = b"GET /health HTTP/1.1\r\nHost: localhost\r\nX-Fill: "
    filler = b"f" * 65536
    socks, outcome = [], {"sent": 0, "refused": 0}
    lock = threading.Lock()

    def one(i):
        mine = []
        for k in range(20):  # 200 threads x 20 = 4,000 connections from 20 addresses
            try:
                s = client(srv.port, source=f"127.0.1.{1 + (i * 20 + k) % 20}", timeout=20)
                s.sendall(head)
                for _ in range(15):  # ~1 MiB, never ended
                    s.sendall(filler)
                mine.append(s)
                with lock:
                    outcome["sent"] += 1
            except OSError:
                with lock:
                    outcome["refused"] += 1
        with lock:
            socks.extend(mine)

    with OwnerProbe(srv) as probe:
        in_threads(200, one)
        time.sleep(3)
    held_after = srv.peak_mib()
    for s in socks:
        s.close()
    return probe, f"4,000 unfinished 1 MiB heads: {outcome['sent']} sent whole, {outcome['refused']} cut off"


def login(srv, password, code=None, headers=None, source=None):
    body = urlencode({"username": USER, "password": password, "auth_code": code or "000000"})
    h = {"Content-Type": FORM}
    h.update(headers or {})
    conn = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=30,
                                      source_address=(source, 0) if source else None)
    try:
        conn.request("POST", "/auth/login", body, h)
        r = conn.getresponse()
        return r.status, r.getheaders(), r.read()
    finally:
        conn.close()


def attack_lockout(srv):
    # The owner logged in once before, from this browser.
    status, headers, _ = login(srv, PASSWORD, totp())
    device = [v.split(";", 1)[0] for k, v in headers if k.lower() == "set-cookie" and v.startswith("device=")]
    cookie = {"Cookie": "; ".join(device)} if device else {}
    stop = threading.Event()
    guesses = [0]

    def flood(i):
        n = 0
        while not stop.is_set():
            a = (i * 997 + n) % 4000  # 4,000 addresses
            try:
                login(srv, "guess", source=f"127.0.{2 + a // 250}.{1 + a % 250}")
                guesses[0] += 1
            except OSError:
                pass
            n += 1

    threads = [threading.Thread(target=flood, args=(i,), daemon=True) for i in range(64)]
    for t in threads:
        t.start()
    time.sleep(2)
    # The owner's logins during the flood, from the flooded address too:
    # served unless refused with 429.
    # A login every 2 s: each one after the first reuses its code's step and
    # fails, and ten failures would end the cookie's exemption.
    owner = OwnerProbe(srv, interval=2, checks=[
        lambda s: login(s, PASSWORD, totp(), cookie, source="127.0.2.1")[0] != 429])
    start = time.time()
    with owner:
        time.sleep(10)
    stop.set()
    for t in threads:
        t.join(30)
    rate = guesses[0] / (time.time() - start + 2)
    return owner, f"login flood from 4,000 addresses, {rate:.0f} attempts/s; device cookie issued: {bool(device)}"


def attack_import_report(srv):
    srv.seed()
    text = "date,type,symbol,shares,price,currency\n" + "x\n" * (10485760 // 2 - 40)
    with OwnerProbe(srv, checks=[lambda s: s.request("GET", "/health", timeout=10)[0] == 200]) as probe:
        start = time.time()
        try:
            status, _, body = srv.owner("POST", "/import/trades?dry_run=1", text, "text/csv")
            got = f"{status}, {len(body) / 1e6:.1f} MB report"
        except Exception as e:
            got = type(e).__name__
        took = time.time() - start
    return probe, f"10 MiB import of bare rows: {got} after {took:.1f} s"


def attack_declared_lengths(srv):
    srv.seed()
    socks = []
    for i in range(8):
        s = client(srv.port, source=f"127.0.3.{1 + i}")
        s.sendall(b"POST /currency/add HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                  b"Content-Length: 33554431\r\n\r\n")
        socks.append(s)
    time.sleep(1)
    with OwnerProbe(srv) as probe:
        time.sleep(8)
    for s in socks:
        s.close()
    return probe, "8 declared 32 MiB bodies never sent"


def attack_rates(srv):
    srv.seed()
    a = srv.owner("POST", "/rate/add", json.dumps({"code": "EUR", "rate": 1e-300, "date": "2024-01-03T00:00:00Z"}))[0]
    b = srv.owner("POST", "/rate/add", json.dumps({"code": "EUR", "rate": 999999999999.9,
                                                   "date": "2024-01-04T00:00:00Z"}))[0]
    perf = srv.request("GET", "/portfolio/performance?from=2024-01-02&to=2024-01-05")
    page = srv.request("GET", "/performance/fragment?range=all")[2]
    probe = OwnerProbe(srv, checks=[
        lambda s: s.request("GET", "/portfolio/performance?from=2024-01-02&to=2024-01-05")[0] == 200,
        lambda s: b"Inf" not in s.request("GET", "/performance/fragment?range=all")[2]])
    with probe:
        time.sleep(1)
    return probe, f"rates 1e-300 and 1e12 accepted: {a}, {b}; performance: {perf[0]}; Inf on page: {b'Inf' in page}"


def attack_idle(srv):
    socks = []

    def one(i):
        mine = []
        for k in range(256):
            try:
                mine.append(client(srv.port, source=f"127.0.4.{1 + i}"))
            except OSError:
                pass
        socks.extend(mine)

    in_threads(16, one)
    time.sleep(1)
    with OwnerProbe(srv) as probe:
        time.sleep(5)
    for s in socks:
        s.close()
    return probe, f"{len(socks)} idle connections from 16 addresses"


def attack_cors(srv):
    srv.seed()
    # A page on http://localhost:8081 makes the owner's browser send a write
    # with the owner's cookies (here: the token stands for them).
    status = srv.owner("POST", "/currency/add", json.dumps({"code": "CRS", "name": "x"}),
                       extra={"Origin": "http://localhost:8081"})[0]
    probe = OwnerProbe(srv, checks=[
        lambda s: s.owner("POST", "/price/add", json.dumps({"symbol": "SAP", "price": 101}))[0] == 201])
    with probe:
        time.sleep(1)
    return probe, f"write from the default CORS origin: {status}"


def attack_export(srv):
    srv.seed()
    srv.owner("POST", "/trade/add", json.dumps({"symbol": '=HYPERLINK("http://evil.example")', "shares": 1,
                                                "product": 0, "type": 0, "price": 1, "currency_code": "EUR",
                                                "date": "2024-01-02T00:00:00Z"}))
    text = srv.request("GET", "/export/trades.csv")[2].decode()
    formula = any(line.split(",")[2].startswith(('"=', "=")) for line in text.splitlines()[1:])
    probe = OwnerProbe(srv, checks=[lambda s: s.request("GET", "/export/trades.csv")[0] == 200])
    with probe:
        time.sleep(1)
    return probe, f"a formula cell exported as such: {formula}"


def attack_absolute_form(srv):
    s = client(srv.port)
    s.sendall(b"GET http://evil.example/health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
    status = raw_status(s)
    s.close()
    with OwnerProbe(srv, checks=[lambda s: s.request("GET", "/health")[0] == 200]) as probe:
        time.sleep(1)
    return probe, f"GET http://evil.example/health with Host: localhost: {status}"


def summary(statuses):
    counts = {}
    for s in statuses:
        counts[s] = counts.get(s, 0) + 1
    return ", ".join(f"{n} x {s}" for s, n in sorted(counts.items(), key=lambda kv: str(kv[0])))


ATTACKS = [
    (1, "login forms", {}, attack_login_forms),
    (2, "performance window", {}, attack_performance_window),
    (3, "request heads", {}, attack_heads),
    (4, "owner lockout", {}, attack_lockout),
    (5, "import report", {}, attack_import_report),
    (6, "declared lengths", {}, attack_declared_lengths),
    (7, "infinite figures", {}, attack_rates),
    (8, "idle connections", {}, attack_idle),
    (9, "default CORS origin", {}, attack_cors),
    (10, "formula cells", {}, attack_export),
    (11, "absolute form", {}, attack_absolute_form),
]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", required=True, help="the server binary (a release build)")
    p.add_argument("--only", default="", help="comma-separated attack numbers")
    args = p.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    only = {int(x) for x in args.only.split(",") if x}
    print(f"{'#':>2}  {'attack':<20} {'peak MiB':>9}  {'owner served':<24} what the attacker got", flush=True)
    for number, name, env, attack in ATTACKS:
        if only and number not in only:
            continue
        with Server(args.bin, env) as srv:
            try:
                probe, got = attack(srv)
                served = probe.verdict()
            except Exception as e:
                served, got = "?", f"attack failed: {type(e).__name__}: {e}"
            peak = srv.peak_mib()
            if not srv.alive():
                got += f" (server died: {srv.proc.returncode})"
        print(f"{number:>2}  {name:<20} {peak:>9.0f}  {served:<24} {got}", flush=True)


if __name__ == "__main__":
    main()
