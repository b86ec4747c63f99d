#!/usr/bin/env python3
"""Cost of one "POST /trade/add" (insert + full position rebuild) against a
large trade table, next to the floor of the same database work done by the
sqlite3 command-line tool: the same INSERT and the same full read of the
columns the rebuild folds.

    bench/trade_add.py [--bin build/portfolio] [--trades 100000] [--symbols 500] [-n 200]

A measurement, not a test: it prints figures and asserts nothing.
"""

import argparse
import http.client
import json
import os
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ENV = "username=bench\npassword=bench\nAUTH_TOTP_SECRET=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n"
INSERT = ("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
          "VALUES ('SYM000', 'EUR', 3, 0, 0, 12.5, '2024-05-01 12:00:00+02:00');")
SCAN = "SELECT symbol, currency_code, shares, type, price FROM trades;"
# The same columns read by the engine without the tool's text output: a
# tighter floor, since the tool spends most of a full SELECT formatting rows.
ENGINE_SCAN = "SELECT sum(length(symbol) + length(currency_code) + shares + type + price) FROM trades;"


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(p / 100 * (len(ordered) - 1)))]


LISTENING = re.compile(r"Listening on \S+:(\d+)\n")


def listen_port(proc, log_path, what="server", timeout=30):
    """The port in the server's "Listening on HOST:PORT" line: it listens on
    port 0, so no other process can take the port before the server binds it."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        with open(log_path, "rb") as f:
            listening = LISTENING.search(f.read().decode("utf-8", "replace"))
        if listening:
            return int(listening.group(1))
        if proc.poll() is not None:
            raise RuntimeError(f"{what} exited with status {proc.returncode}")
        time.sleep(0.02)
    raise RuntimeError(f"{what} did not start listening within {timeout}s")


def start_server(binary, workdir):
    log_path = os.path.join(workdir, "server.err")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen([binary, "-host", "127.0.0.1", "-port", "0"], cwd=workdir,
                                stdout=subprocess.DEVNULL, stderr=log, stdin=subprocess.DEVNULL)
    try:
        return proc, listen_port(proc, log_path)
    except RuntimeError as err:
        proc.kill()
        sys.exit(str(err))


def post(conn, path, payload):
    conn.request("POST", path, body=json.dumps(payload), headers={"Content-Type": "application/json"})
    r = conn.getresponse()
    return r.status, r.read()


def seed_companies(conn, symbols):
    """EUR and the companies SYM000 ... through the JSON API."""
    assert post(conn, "/currency/add", {"code": "EUR", "name": "Euro"})[0] == 201
    for i in range(symbols):
        body = {"symbol": f"SYM{i:03d}", "shares_outstanding": 1_000_000, "price": 10, "currency_code": "EUR"}
        status, text = post(conn, "/company/add", body)
        assert status == 201, text


def seed(workdir, port, trades, symbols):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    seed_companies(conn, symbols)
    conn.close()
    rnd = random.Random(7)
    rows = []
    for i in range(trades):
        day = 1 + i % 28
        rows.append((f"SYM{rnd.randrange(symbols):03d}", "EUR", rnd.randint(1, 100), rnd.randrange(4),
                     0 if rnd.random() < 0.6 else 1, round(rnd.uniform(1, 500), 2),
                     f"2023-{1 + i % 12:02d}-{day:02d} {i % 24:02d}:{i % 60:02d}:00+01:00"))
    db = sqlite3.connect(os.path.join(workdir, "app.db"), timeout=30)
    with db:
        db.executemany("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)", rows)
    db.close()


def time_server(port, n):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    body = {"symbol": "SYM000", "shares": 3, "product": 0, "type": 0, "price": 12.5,
            "currency_code": "EUR", "date": "2024-05-01T12:00:00+02:00"}
    # One warm-up request fills the statement caches and the page cache.
    post(conn, "/trade/add", body)
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        status, text = post(conn, "/trade/add", body)
        times.append(time.perf_counter() - t0)
        if status != 200 or b'"position_update":true' not in text:
            sys.exit(f"unexpected reply {status} {text!r}")
    conn.close()
    return times


def time_floor(dbfile, n, scan):
    """Per iteration: the CLI's own timing of the INSERT plus the scan."""
    script = ".timer on\n.output /dev/null\n" + scan + "\n" + (INSERT + "\n" + scan + "\n") * n
    out = subprocess.run(["sqlite3", dbfile], input=script, capture_output=True, text=True, check=True).stdout
    real = [float(x) for x in re.findall(r"Run Time: real ([0-9.]+)", out)][1:]  # drop the warm-up scan
    if len(real) != 2 * n:
        sys.exit(f"expected {2 * n} timer lines, got {len(real)}")
    return [real[2 * i] + real[2 * i + 1] for i in range(n)]


def report(name, times):
    mean = statistics.fmean(times)
    print(f"{name:<28} {1 / mean:8.1f} req/s   mean {mean * 1e3:7.2f} ms   "
          f"p50 {percentile(times, 50) * 1e3:7.2f} ms   p99 {percentile(times, 99) * 1e3:7.2f} ms")
    return mean, percentile(times, 50)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "portfolio"))
    ap.add_argument("--trades", type=int, default=100_000)
    ap.add_argument("--symbols", type=int, default=500)
    ap.add_argument("-n", type=int, default=200, help="timed requests")
    args = ap.parse_args()
    if not shutil.which("sqlite3"):
        sys.exit("the sqlite3 command-line tool is needed for the floor")

    workdir = tempfile.mkdtemp(prefix="bench-trade-add-")
    try:
        with open(os.path.join(workdir, ".env"), "w") as f:
            f.write(ENV)
        proc, port = start_server(os.path.abspath(args.bin), workdir)
        try:
            seed(workdir, port, args.trades, args.symbols)
            # The floors work on copies taken now, so all start from the same table.
            floors = []
            for name, scan in [("sqlite3 INSERT + full SELECT", SCAN), ("sqlite3 INSERT + engine scan", ENGINE_SCAN)]:
                floors.append((name, scan, os.path.join(workdir, f"floor{len(floors)}.db")))
                shutil.copyfile(os.path.join(workdir, "app.db"), floors[-1][2])
            print(f"{args.trades} trades over {args.symbols} symbols, {args.n} timed requests")
            server = report("POST /trade/add", time_server(port, args.n))
        finally:
            proc.kill()
            proc.wait()
        for name, scan, dbfile in floors:
            floor = report(name, time_floor(dbfile, args.n, scan))
            print(f"  ratio server / this floor   mean {server[0] / floor[0]:.2f}x   p50 {server[1] / floor[1]:.2f}x")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
