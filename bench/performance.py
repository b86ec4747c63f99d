#!/usr/bin/env python3
"""Cost of "GET /portfolio/performance" over ten years of daily steps, next
to the position rebuild ("POST /trade/add", which reads and folds every
trade) on the same data, measured in the same run, one request at a time.

Seeds its own server: 500 companies, 100,000 trades spread over the last
ten years straight into the table, and 5,000 dated prices through
POST /price/add.

    bench/performance.py [--bin build/portfolio] [-n 20]

run.py calls `row` for its table; alone it prints the two timings.
"""

import argparse
import http.client
import json
import os
import random
import shutil
import sqlite3
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import trade_add  # noqa: E402  the server start and the .env of the trade benchmark

SYMBOLS = 500
TRADES = 100_000
PRICES = 5_000
YEARS = 10


post = trade_add.post


def get(conn, path):
    conn.request("GET", path)
    r = conn.getresponse()
    return r.status, r.read()


def seed(workdir, port, now):
    start = now - timedelta(days=365 * YEARS)
    span = (now - start).total_seconds()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    trade_add.seed_companies(conn, SYMBOLS)
    rnd = random.Random(11)
    for _ in range(PRICES):
        at = start + timedelta(seconds=rnd.uniform(0, span))
        body = {"symbol": f"SYM{rnd.randrange(SYMBOLS):03d}", "price": round(rnd.uniform(1, 500), 2),
                "date": at.strftime("%Y-%m-%dT%H:%M:%SZ")}
        status, text = post(conn, "/price/add", body)
        assert status == 201, text
    conn.close()
    rows = []
    for i in range(TRADES):
        at = start + timedelta(seconds=span * i / TRADES)
        rows.append((f"SYM{rnd.randrange(SYMBOLS):03d}", "EUR", rnd.randint(1, 100), 0,
                     0 if rnd.random() < 0.6 else 1, round(rnd.uniform(1, 500), 2),
                     at.strftime("%Y-%m-%d %H:%M:%S+00:00")))
    db = sqlite3.connect(os.path.join(workdir, "app.db"), timeout=30)
    with db:
        db.executemany("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)", rows)
    db.close()
    return start


def timed(n, call):
    call()  # warm-up: statement caches and the page cache
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    return times


def measure(binary, n=20, rounds=3, log=lambda text: None):
    """(performance times, rebuild times) in seconds, alternating rounds."""
    workdir = tempfile.mkdtemp(prefix="portfolio-bench-performance-")
    proc = None
    try:
        with open(os.path.join(workdir, ".env"), "w") as f:
            # The seeded trades are in EUR: values and flows need no rate.
            f.write(trade_add.ENV + "BASE_CURRENCY=EUR\n")
        proc, port = trade_add.start_server(binary, workdir)
        now = datetime.now(timezone.utc).replace(microsecond=0)
        log(f"bench: seeding {SYMBOLS} companies, {PRICES:,} prices and {TRADES:,} trades over {YEARS} years")
        start = seed(workdir, port, now)
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        path = ("/portfolio/performance?step=day&from=" + start.strftime("%Y-%m-%dT%H:%M:%SZ") +
                "&to=" + now.strftime("%Y-%m-%dT%H:%M:%SZ"))
        trade = {"symbol": "SYM000", "shares": 3, "product": 0, "type": 0, "price": 12.5,
                 "currency_code": "EUR", "date": now.strftime("%Y-%m-%dT%H:%M:%SZ")}

        def performance():
            status, body = get(conn, path)
            if status != 200:
                raise RuntimeError(f"GET {path} answered {status}: {body[:200]!r}")
            reply = json.loads(body)
            series = reply["Series"] or []
            if len(series) < 365 * YEARS:
                raise RuntimeError(f"expected ten years of daily points, got {len(series)}")
            if reply["TimeWeightedReturnPercent"] is None or series[-1]["Value"] is None:
                raise RuntimeError(f"expected known figures, missing {reply['Missing']}")

        def rebuild():
            status, body = post(conn, "/trade/add", trade)
            if status != 200 or b'"position_update":true' not in body:
                raise RuntimeError(f"POST /trade/add answered {status}: {body[:200]!r}")

        ours, anchor = [], []
        for _ in range(max(1, rounds)):
            ours += timed(n, performance)
            anchor += timed(n, rebuild)
        conn.close()
        return ours, anchor
    finally:
        if proc is not None:
            proc.kill()
            proc.wait(timeout=10)
        shutil.rmtree(workdir, ignore_errors=True)


def row(binary, rounds, from_times, log):
    """The row of run.py's table: our time a request over the rebuild's."""
    ours, anchor = measure(binary, rounds=rounds, log=log)
    return ("GET /portfolio/performance 10y daily c=1", from_times(ours, sum(ours)), "position rebuild",
            from_times(anchor, sum(anchor)), "time", 3.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "portfolio"))
    ap.add_argument("-n", type=int, default=20, help="requests per round and side")
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    ours, anchor = measure(os.path.abspath(args.bin), args.n, args.rounds, log=print)
    med = lambda xs: sorted(xs)[len(xs) // 2]  # noqa: E731
    print(f"GET /portfolio/performance (10y daily): median {med(ours) * 1e3:.1f} ms")
    print(f"POST /trade/add (position rebuild):     median {med(anchor) * 1e3:.1f} ms")
    print(f"ratio {med(ours) / med(anchor):.2f}x (target <= 3x)")


if __name__ == "__main__":
    main()
