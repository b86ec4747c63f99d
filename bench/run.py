#!/usr/bin/env python3
"""Benchmarks the server against the machine's own limits, in one run.

Seeds a temporary database the way bench/trade_add.py does (currencies and
500 companies through the JSON API, 100,000 trades over the 500 symbols
straight into the table), then one POST /trade/add so the server rebuilds
the 500 positions. Starts the server and, beside it, Debian's nginx serving
the same bytes as static files, and measures both with the same wrk
settings over loopback, alternating between them for a few rounds and
keeping each side's median round. Both servers run on the same set of cores
(half the machine, at most 8), nginx with one worker a core of that set, and
wrk on the other cores, so that neither side gets more CPU than the other. The trade endpoints are measured one
request at a time against the sqlite3 command-line tool doing the same
database work on a copy of the same database. Prints one table, then
(row "scale") the table by trade count of bench/scale.py, at 10,000 and
100,000 trades, and at 1,000,000 too with --scale-million.

Usage: bench/run.py [--bin build-bench/portfolio] [--duration 5] [--rounds 3]
       [--threads N] [--connections N] [--nginx-access-log file|off]
       [--only NAMES] [--scale-million] [--keep]
Everything listens on 127.0.0.1 only, every wait has a deadline, and every
process started here is stopped here.
"""

import argparse
import http.client
import importlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import trade_add  # noqa: E402  the trade benchmark's seeding and floor scan
import performance  # noqa: E402  the returns row, on its own server and data
import valuation  # noqa: E402  the valuation rows
import prices  # noqa: E402  the rows over a million stored prices
import scale  # noqa: E402  the table by trade count

SYMBOLS = 500
TRADES = 100_000
CORS_ORIGIN = "http://localhost:8081"
ENV_FILE = trade_add.ENV
CURRENCY = "EUR"  # the one currency trade_add.seed stores
TESTS = ("root", "health", "positions", "tradelist", "tradelist1", "tradeadd", "memory", "valuation", "import", "performance",
         "prices", "priceimport", "scale")


def split_cores():
    """The cores the servers share and the cores wrk runs on: half of the
    ones this process may use, at most 8, for the servers; the rest for wrk
    (all of them when there is only one)."""
    usable = sorted(os.sched_getaffinity(0))
    n = max(1, min(8, len(usable) // 2))
    servers, load = usable[:n], usable[n:] or usable
    return servers, load


def pinned(cores):
    """A preexec_fn that pins the child to `cores`."""
    return lambda: os.sched_setaffinity(0, cores)


def core_list(cores):
    return ",".join(str(c) for c in cores)


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def symbol(i):
    return f"SYM{i:03d}"


def free_port():
    """A port that is free now; only for nginx, which cannot say which port
    it got, so start_nginx tries again when another process takes it first."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, what, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"{what} exited with status {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"{what} did not listen on port {port} within {timeout}s")


class Procs:
    """The processes this run started; each is stopped by its own id."""

    def __init__(self):
        self.procs = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, stdin=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(timeout=5)


def proc_status(pid):
    """The fields of /proc/PID/status as a dict of texts."""
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return out


# ---------------------------------------------------------------- seeding

class Client:
    """One keep-alive connection to the server."""

    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)

    def call(self, method, path, payload=None):
        body = None if payload is None else json.dumps(payload)
        headers = {"Content-Type": "application/json"} if body is not None else {}
        self.conn.request(method, path, body=body, headers=headers)
        resp = self.conn.getresponse()
        data = resp.read()
        if resp.status not in (200, 201):
            raise RuntimeError(f"{method} {path}: {resp.status} {data[:200]!r}")
        return data

    def close(self):
        self.conn.close()


def seed(port, workdir):
    """trade_add's companies and trades, then one stored trade, which makes
    the server rebuild every position. Returns the positions."""
    trade_add.seed(workdir, port, TRADES, SYMBOLS)
    c = Client(port)
    try:
        reply = c.call("POST", "/trade/add", {"symbol": symbol(0), "shares": 1, "product": 0, "type": 0,
                                              "price": 10.5, "currency_code": CURRENCY,
                                              "date": "2024-05-01T09:30:00Z"})
        if b'"position_update":true' not in reply:
            raise RuntimeError(f"seeding trade did not rebuild positions: {reply!r}")
        positions = json.loads(c.call("GET", "/positions/list"))
        trades = json.loads(c.call("GET", "/trade/list"))
    finally:
        c.close()
    if len(positions) != SYMBOLS or len(trades) != TRADES + 1:
        raise RuntimeError(f"seeded {len(positions)} positions and {len(trades)} trades")
    return positions


def fetch(port, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("GET", path)
        resp = conn.getresponse()
        return resp.status, resp.getheader("Content-Type"), resp.read()
    finally:
        conn.close()


# ---------------------------------------------------------------- nginx

NGINX_CONF = """
worker_processes {workers};
daemon off;
master_process on;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 4096; }}
http {{
    access_log {access_log};
    client_body_temp_path {dir}/tmp/body;
    proxy_temp_path {dir}/tmp/proxy;
    fastcgi_temp_path {dir}/tmp/fastcgi;
    uwsgi_temp_path {dir}/tmp/uwsgi;
    scgi_temp_path {dir}/tmp/scgi;
    types {{ }}
    sendfile on;
    tcp_nodelay on;
    etag off;
    server_tokens off;
    keepalive_timeout 120s;
    keepalive_requests 100000000;
    open_file_cache max=16 inactive=600s;
    open_file_cache_valid 600s;
    server {{
        listen 127.0.0.1:{port} reuseport;
        root {dir}/www;
        add_header Access-Control-Allow-Origin "{origin}" always;
        add_header Access-Control-Allow-Methods "GET, POST, PUT, DELETE, OPTIONS" always;
        add_header Access-Control-Allow-Headers "Content-Type, Authorization" always;
{locations}
    }}
}}
"""


def start_nginx(procs, workdir, workers, pages, access_log, cores, attempts=5):
    """`pages`: (path, content type, bytes); each is served at its path.
    Returns the port nginx listens on."""
    d = os.path.join(workdir, "nginx")
    www = os.path.join(d, "www")
    os.makedirs(www)
    os.makedirs(os.path.join(d, "tmp"))
    locations = []
    for n, (path, ctype, body) in enumerate(pages):
        name = f"page{n}"
        with open(os.path.join(www, name), "wb") as f:
            f.write(body)
        locations.append(f'        location = {path} {{ default_type "{ctype}"; try_files /{name} =404; }}')
    # Workers drop to an unprivileged user when started as root.
    for p in (workdir, d, www):
        os.chmod(p, 0o755)
    for n in range(len(pages)):
        os.chmod(os.path.join(www, f"page{n}"), 0o644)
    conf = os.path.join(d, "nginx.conf")
    for attempt in range(attempts):
        port = free_port()
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(workers=workers, dir=d, port=port, origin=CORS_ORIGIN,
                                      access_log=f"{d}/access.log" if access_log == "file" else "off",
                                      locations="\n".join(locations)))
        proc = procs.start(["nginx", "-p", d, "-c", conf, "-e", f"{d}/error.log"], preexec_fn=pinned(cores),
                           stdout=subprocess.DEVNULL, stderr=open(os.path.join(d, "stderr.log"), "wb"))
        # nginx writes its pid file once its listeners are bound, and ends
        # when another process took the port between the choice and the bind.
        pid_file = os.path.join(d, "nginx.pid")
        deadline = time.time() + 20
        while proc.poll() is None and not os.path.exists(pid_file) and time.time() < deadline:
            time.sleep(0.05)
        if proc.poll() is None and os.path.exists(pid_file):
            wait_listening(port, proc, "nginx")
            return port
        if proc.poll() is None or attempt == attempts - 1:
            raise RuntimeError(f"nginx did not listen on port {port}")


# ---------------------------------------------------------------- measuring

class Result:
    def __init__(self, rps, p50, p99, count, failures=""):
        self.rps, self.p50, self.p99, self.count, self.failures = rps, p50, p99, count, failures


UNITS = {"us": 1e-6, "ms": 1e-3, "s": 1.0, "m": 60.0}


WRK_CORES = None  # set by main: the cores wrk runs on


def run_wrk(url, threads, connections, duration, script=None, timeout="30s"):
    args = (["taskset", "-c", core_list(WRK_CORES)] if WRK_CORES else []) + ["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{duration}s",
            "--timeout", timeout, "--latency"]
    if script:
        args += ["-s", script]
    out = subprocess.run(args + [url], capture_output=True, text=True, timeout=duration + 120,
                         env=dict(os.environ, BENCH_SYMBOLS=str(SYMBOLS), BENCH_CURRENCY=CURRENCY)).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    if not m:
        raise RuntimeError(f"wrk printed no rate:\n{out}")
    lat = {p: float(v) * UNITS[u] for p, v, u in
           re.findall(r"^\s+(50|99)%\s+([\d.]+)(us|ms|s|m)\s*$", out, re.M)}
    count = re.search(r"(\d+) requests in", out)
    failures = []
    if m2 := re.search(r"Non-2xx or 3xx responses: (\d+)", out):
        failures.append(f"{m2.group(1)} non-2xx")
    if m2 := re.search(r"Socket errors: (.*)", out):
        failures.append("socket errors: " + m2.group(1))
    if (m2 := re.search(r"trade_add failed replies: (\d+)", out)) and m2.group(1) != "0":
        failures.append(f"{m2.group(1)} failed trade replies")
    return Result(float(m.group(1)), lat.get("50"), lat.get("99"), int(count.group(1)) if count else 0,
                  "; ".join(failures))


# ---------------------------------------------------------------- floors


def from_times(times, elapsed):
    times = sorted(times)

    def pct(p):
        return times[min(len(times) - 1, int(round(p / 100 * (len(times) - 1))))]

    return Result(len(times) / elapsed, pct(50), pct(99), len(times))


def floor_trade_list(db, duration, max_runs=500):
    """`sqlite3 -json` printing the trade list's rows, one process a request."""
    sql = ("SELECT symbol AS Symbol, currency_code AS CurrencyCode, shares AS Shares, product AS Product, "
           "type AS Type, price AS Price, traded_at AS Date FROM trades")
    times = []
    start = time.perf_counter()
    while len(times) < max_runs and time.perf_counter() - start < duration:
        t = time.perf_counter()
        subprocess.run(["sqlite3", "-json", db, sql], stdout=subprocess.DEVNULL, check=True, timeout=120)
        times.append(time.perf_counter() - t)
    return from_times(times, time.perf_counter() - start)


UPSERT_HEAD = """INSERT INTO position (company_id, symbol, currency_id, currency_code, shares, weight, cost_basis)
SELECT c.id, v.column1, cu.id, v.column2, v.column3, 0, v.column4
FROM (VALUES {values}) AS v
JOIN companies c ON c.symbol = v.column1
JOIN currencies cu ON cu.code = v.column2
WHERE true
ON CONFLICT(company_id) DO UPDATE SET symbol = excluded.symbol, currency_id = excluded.currency_id,
  currency_code = excluded.currency_code, shares = excluded.shares, weight = excluded.weight,
  cost_basis = excluded.cost_basis;"""


def floor_trade_add(db, positions, duration, max_runs=5000):
    """The sqlite3 shell doing the database work of one POST /trade/add: the
    currency lookup, the insert, the rebuild's full read of the folded
    columns (trade_add's engine scan, which reads every value without
    printing rows), and the position rewrite (DELETE + 500 upserts resolving
    company and currency ids) in one transaction. One shell process; each
    request is one block written to it, timed until its end mark is read."""
    values = ",".join(f"('{p['Symbol']}','{p['CurrencyCode']}',{p['Shares']},{p['CostBasis']!r})"
                      for p in positions)
    block_tail = (trade_add.ENGINE_SCAN + "\nBEGIN IMMEDIATE;\nDELETE FROM position;\n"
                  + UPSERT_HEAD.format(values=values) + "\nCOMMIT;\n.print BENCH-MARK\n")
    shell = subprocess.Popen(["sqlite3", "-batch", db], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, bufsize=1)
    try:
        shell.stdin.write("PRAGMA foreign_keys = ON;\nPRAGMA busy_timeout = 5000;\n")
        times = []
        start = time.perf_counter()
        n = 0
        while len(times) < max_runs and time.perf_counter() - start < duration:
            n += 1
            block = (f"SELECT id, code, name FROM currencies WHERE code = '{CURRENCY}';\n"
                     "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                     f"VALUES ('{symbol(n % SYMBOLS)}', '{CURRENCY}', {1 + n % 50}, 0, 0, {10 + n % 90}.25, "
                     "'2024-06-01 10:00:00+00:00');\n" + block_tail)
            t = time.perf_counter()
            shell.stdin.write(block)
            shell.stdin.flush()
            line = ""
            for _ in range(100):  # the block prints two lines before the mark
                line = shell.stdout.readline()
                if line == "" or line.strip() == "BENCH-MARK":
                    break
            if line == "":
                raise RuntimeError("sqlite3 shell ended: " + shell.stderr.read())
            times.append(time.perf_counter() - t)
        elapsed = time.perf_counter() - start
    finally:
        shell.stdin.close()
        shell.wait(timeout=30)
    return from_times(times, elapsed)


def alternate(ours, anchor, rounds):
    """Runs the two measurements by turns, the side that goes first changing
    every round, and keeps each side's median round by rate, so that a burst
    of other load on the machine hits both sides alike and does not decide
    the result. The ours-over-anchor ratio of each round is kept on ours
    (`.ratios`): their median is the row's ratio."""
    results = ([], [])
    for n in range(rounds):
        sides = [(0, ours)] + ([(1, anchor)] if anchor is not None else [])
        for side, measure in (sides if n % 2 == 0 else sides[::-1]):
            results[side].append(measure())

    def median(rs):
        if not rs:
            return None
        pick = sorted(rs, key=lambda r: r.rps)[len(rs) // 2]
        pick.failures = "; ".join(sorted({r.failures for r in rs if r.failures}))
        return pick

    pairs = list(zip(results[0], results[1]))
    mine, theirs = median(results[0]), median(results[1])
    if mine is not None:
        ratios = sorted(a.rps / b.rps for a, b in pairs if b.rps > 0)
        mine.ratios = ratios
    return mine, theirs


# ---------------------------------------------------------------- report

def fmt_rate(r):
    return "-" if r is None else f"{r.rps:,.0f}" if r.rps >= 100 else f"{r.rps:,.1f}"


def fmt_time(s):
    if s is None:
        return "-"
    if s < 1e-3:
        return f"{s * 1e6:.0f}us"
    if s < 1:
        return f"{s * 1e3:.2f}ms"
    return f"{s:.2f}s"


def report(rows, info):
    head = ("test", "ours req/s", "p50", "p99", "anchor", "req/s", "p50", "p99", "ratio", "target", "")
    lines = []
    for name, ours, anchor_name, anchor, kind, target in rows:
        ratio, verdict = "", ""
        if anchor is not None and ours is not None:
            if kind == "rate":  # our req/s as a share of the anchor's, median of the rounds
                ratios = getattr(ours, "ratios", None)
                value = ratios[len(ratios) // 2] if ratios else ours.rps / anchor.rps
                ratio = f"{value:.2f}"
                verdict = "ok" if value >= target else "MISSED"
            else:  # time per request as a multiple of the floor's
                value = anchor.rps / ours.rps
                ratio = f"{value:.2f}x"
                verdict = "ok" if value <= target else "MISSED"
        tgt = "" if target is None else (f">= {target:.2f}" if kind == "rate" else f"<= {target:.1f}x")
        note = ""
        for r in (ours, anchor):
            if r is not None and r.failures:
                note += f" ({r.failures})"
        lines.append((name, fmt_rate(ours), fmt_time(ours and ours.p50), fmt_time(ours and ours.p99),
                      anchor_name, fmt_rate(anchor), fmt_time(anchor and anchor.p50),
                      fmt_time(anchor and anchor.p99), ratio, tgt, verdict + note))
    widths = [max(len(str(x[i])) for x in [head] + lines) for i in range(len(head))]
    out = []
    for k, v in info:
        out.append(f"{k}: {v}")
    out.append("")
    def row(cells):
        parts = []
        for i, c in enumerate(cells):
            parts.append(str(c).ljust(widths[i]) if i in (0, 4, 10) else str(c).rjust(widths[i]))
        return "  ".join(parts).rstrip()
    out.append(row(head))
    out.append(row(["-" * w for w in widths]))
    out.extend(row(x) for x in lines)
    return "\n".join(out)


# ---------------------------------------------------------------- main

def main():
    global WRK_CORES
    cores = os.cpu_count() or 1
    server_cores, wrk_cores = split_cores()
    WRK_CORES = wrk_cores
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build-bench", "portfolio"))
    ap.add_argument("--duration", type=int, default=5, help="seconds per measurement round")
    ap.add_argument("--rounds", type=int, default=3, help="rounds per side, alternating")
    ap.add_argument("--threads", type=int, default=max(1, min(8, len(wrk_cores))), help="wrk threads")
    ap.add_argument("--connections", type=int, default=64, help="wrk connections")
    ap.add_argument("--nginx-access-log", choices=("file", "off"), default="file")
    ap.add_argument("--only", default=",".join(TESTS), help="comma-separated subset of " + ",".join(TESTS))
    ap.add_argument("--keep", action="store_true", help="keep the temporary directory")
    ap.add_argument("--scale-million", action="store_true",
                    help="the scale table with a 1,000,000-trade column too (several minutes more)")
    args = ap.parse_args()
    only = set(args.only.split(","))
    if not only <= set(TESTS):
        ap.error(f"--only takes {','.join(TESTS)}")
    for tool in ("wrk", "nginx", "sqlite3"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is missing (scripts/install-deps.sh --bench installs it)")
    binary = os.path.abspath(args.bin)
    if not os.access(binary, os.X_OK):
        sys.exit(f"bench: no server binary at {binary}")
    if only == {"scale"}:  # servers and data of its own; see bench/scale.py
        print(scale.table(binary, args.scale_million, log=log), flush=True)
        return

    workdir = tempfile.mkdtemp(prefix="portfolio-bench-")
    procs = Procs()
    try:
        with open(os.path.join(workdir, ".env"), "w") as f:
            f.write(ENV_FILE)
        env = {k: v for k, v in os.environ.items()
               if k not in ("username", "password", "AUTH_TOTP_SECRET", "OWNER_NAME", "OWNER_EMAIL")}
        env["CORS_ORIGIN"] = CORS_ORIGIN
        server_log = os.path.join(workdir, "server.log")
        server = procs.start([binary, "-host", "127.0.0.1", "-port", "0"], cwd=workdir, env=env,
                             preexec_fn=pinned(server_cores),
                             stdout=open(os.path.join(workdir, "server.out"), "wb"),
                             stderr=open(server_log, "wb"))
        port = trade_add.listen_port(server, server_log)
        log(f"bench: seeding {SYMBOLS} companies and {TRADES:,} trades in {workdir}")
        positions = seed(port, workdir)
        floor_db = os.path.join(workdir, "floor.db")
        subprocess.run(["sqlite3", os.path.join(workdir, "app.db"), f".backup '{floor_db}'"],
                       check=True, timeout=120)

        pages = []
        for path in ("/", "/health", "/positions/fragment"):
            status, ctype, body = fetch(port, path)
            if status != 200:
                raise RuntimeError(f"GET {path} answered {status}")
            pages.append((path, ctype, body))
        server_threads = int(proc_status(server.pid)["Threads"])
        # nginx's own choice ("auto") on the cores it is given: one worker a core.
        workers = len(server_cores)
        nginx_port = start_nginx(procs, workdir, workers, pages, args.nginx_access_log, server_cores)

        ours_url = f"http://127.0.0.1:{port}"
        nginx_url = f"http://127.0.0.1:{nginx_port}"
        t, c, d, rounds = args.threads, args.connections, args.duration, max(1, args.rounds)
        rows = []

        def wrk_pair(name, path, target):
            log(f"bench: {name}")
            ours, anchor = alternate(lambda: run_wrk(ours_url + path, t, c, d),
                                     lambda: run_wrk(nginx_url + path, t, c, d), rounds)
            rows.append((name, ours, "nginx static", anchor, "rate", target))

        if "root" in only:
            wrk_pair(f"GET / ({len(pages[0][2]):,} B)", "/", 0.90)
        if "health" in only:
            wrk_pair(f"GET /health ({len(pages[1][2]):,} B)", "/health", 0.60)
        if "positions" in only:
            wrk_pair(f"GET /positions/fragment ({len(pages[2][2]):,} B)", "/positions/fragment", 0.60)
        if "tradelist" in only:
            log("bench: /trade/list, concurrent")
            ours, _ = alternate(lambda: run_wrk(ours_url + "/trade/list", t, c, d, timeout="60s"), None, 1)
            rows.append((f"GET /trade/list c={c}", ours, "", None, "rate", None))
        if "tradelist1" in only:
            log("bench: /trade/list, one at a time, and sqlite3 -json")
            ours, anchor = alternate(lambda: run_wrk(ours_url + "/trade/list", 1, 1, d, timeout="60s"),
                                     lambda: floor_trade_list(floor_db, d), rounds)
            rows.append(("GET /trade/list c=1", ours, "sqlite3 -json", anchor, "time", 1.5))
        if "tradeadd" in only:
            log("bench: POST /trade/add, one at a time, and the sqlite3 floor")
            script = os.path.join(HERE, "trade_add.lua")
            ours, anchor = alternate(lambda: run_wrk(ours_url, 1, 1, d, script=script),
                                     lambda: floor_trade_add(floor_db, positions, d), rounds)
            rows.append(("POST /trade/add c=1", ours, "sqlite3 shell", anchor, "time", 1.5))
        if "valuation" in only:
            rows += valuation.bench(ours_url, os.path.join(workdir, "app.db"), SYMBOLS, d, rounds, run_wrk, alternate, os.path.join(HERE, "trade_add.lua"), log)

        if "import" in only:  # fresh servers of its own; see bench/import.py
            rows.append(importlib.import_module("import").row(binary, rounds, Result, log=log))

        if "performance" in only:
            rows.append(performance.row(binary, rounds, from_times, log))

        if "prices" in only:  # servers and data of their own; see bench/prices.py
            rows.append(prices.summary_row(binary, rounds, from_times, log))
        if "priceimport" in only:
            rows.append(prices.import_row(binary, rounds, Result, log))

        memory_peak = None
        if "memory" in only:
            log("bench: peak memory, 64 clients on the fragment and 4 on /trade/list at once")
            # Writing 5 to clear_refs resets the peak, so the figure is this load's own.
            with open(f"/proc/{server.pid}/clear_refs", "w") as f:
                f.write("5")
            fragment = subprocess.Popen(
                (["taskset", "-c", core_list(wrk_cores)] if wrk_cores else [])
                + ["wrk", "-t", str(t), "-c", "64", "-d", f"{d}s", "--timeout", "60s",
                   ours_url + "/positions/fragment"], stdout=subprocess.DEVNULL)
            lists = run_wrk(ours_url + "/trade/list", 1, 4, d, timeout="60s")
            fragment.wait(timeout=d + 120)
            memory_peak = proc_status(server.pid)["VmHWM"]
            kib = int(memory_peak.split()[0])
            rows.append((f"GET /trade/list c=4 beside 64 on the fragment, peak {kib / 1024:,.0f} MB",
                         lists, "", None, "rate", None))
            memory_verdict = "ok" if kib <= 300 * 1024 else "MISSED"

        with open(server_log, "rb") as f:
            plan = next((line.decode("utf-8", "replace").split("Serving with ", 1)[1].strip()
                         for line in f if b"Serving with " in line), "not logged")
        st = proc_status(server.pid)
        if server.poll() is not None:
            raise RuntimeError("the server died during the run")
        with open(server_log, "rb") as f:
            log_lines = sum(1 for line in f if b"Incoming request: " in line)
        info = [
            ("machine", f"{cores} cores; everything on 127.0.0.1"),
            ("cores", f"server and nginx each on cores {core_list(server_cores)}; wrk on {core_list(wrk_cores)}"),
            ("load", f"wrk -t{t} -c{c} -d{d}s for ours and nginx alike, {rounds} alternating rounds each, median"
                     " round shown; rows marked c=1 one request at a time (-t1 -c1)"),
            ("server", f"{server_threads} threads ({plan}); request log to a file ({log_lines:,} lines)"),
            ("nginx", f"{workers} workers (one a core of its set), access_log {'to a file' if args.nginx_access_log == 'file' else 'off'},"
                      " open_file_cache, sendfile, same CORS headers"),
            ("data", f"{SYMBOLS} companies, {TRADES:,}+ trades over {SYMBOLS} symbols, {len(positions)} positions"),
            ("peak memory", f"server VmHWM {st['VmHWM']} (VmRSS now {st['VmRSS']})"
                            + ("" if memory_peak is None else
                               f"; under 64 fragment + 4 /trade/list clients {memory_peak} (target <= 300 MB: {memory_verdict})")),
            ("ratio", "nginx rows: median over the rounds of our req/s over nginx's in the same round; sqlite3 rows: our time a request over the"
                      " tool's (its req/s over ours)"),
        ]
        print(report(rows, info), flush=True)
        if "scale" in only:  # after the shared server's rows: servers and data of its own
            print("\n" + scale.table(binary, args.scale_million, log=log), flush=True)
        if args.keep:
            log(f"bench: kept {workdir}")
    finally:
        procs.stop_all()
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
