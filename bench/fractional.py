#!/usr/bin/env python3
"""Cost of fractional share counts: the same portfolio served twice, once
with whole share counts and once with every count scaled by 1.23456789 and
rounded to 8 decimal places, each request timed one at a time on both
servers in alternating rounds. Rows: "POST /trade/add" (one insert and the
position rebuild), "GET /portfolio/summary", "GET /positions/list" and
"GET /portfolio/performance". Target: fractional at most 10 % over whole.

Seeds its server as bench/performance.py does (500 companies, 5,000
prices, 100,000 trades over ten years).

    bench/fractional.py [--bin build-bench/portfolio] [-n 5] [--rounds 4]

A measurement, not a test: it prints figures and asserts nothing.
"""

import argparse
import http.client
import json
import os
import shutil
import sqlite3
import sys
import tempfile
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import performance  # noqa: E402  the seeding and the timing
import trade_add  # noqa: E402  the server start

SCALE = 1.23456789


def fractionalize(db_path):
    """Scales every share count, so that every position and sale keeps its
    shape (a sale of all that was held still closes the position)."""
    db = sqlite3.connect(db_path, timeout=30)
    with db:
        db.execute(f"UPDATE trades SET shares = round(shares * {SCALE}, 8)")
        whole = db.execute("SELECT count(*) FROM trades WHERE shares = cast(shares AS INTEGER)").fetchone()[0]
    db.close()
    return whole


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build-bench", "portfolio"))
    ap.add_argument("-n", type=int, default=5, help="requests per round and side")
    ap.add_argument("--rounds", type=int, default=4)
    args = ap.parse_args()
    binary = os.path.abspath(args.bin)
    whole, frac = (tempfile.mkdtemp(prefix="portfolio-bench-fractional-") for _ in range(2))
    procs = []
    try:
        for d in (whole, frac):
            with open(os.path.join(d, ".env"), "w") as f:
                f.write(trade_add.ENV)
        proc, port = trade_add.start_server(binary, whole)
        procs.append(proc)
        now = datetime.now(timezone.utc).replace(microsecond=0)
        print(f"seeding {performance.SYMBOLS} companies, {performance.PRICES:,} prices, "
              f"{performance.TRADES:,} trades", flush=True)
        start = performance.seed(whole, port, now)
        src = sqlite3.connect(os.path.join(whole, "app.db"), timeout=30)
        dst = sqlite3.connect(os.path.join(frac, "app.db"))
        src.backup(dst)
        src.close()
        dst.close()
        left_whole = fractionalize(os.path.join(frac, "app.db"))
        print(f"scaled every share count by {SCALE} ({left_whole:,} counts still whole)", flush=True)
        proc2, port2 = trade_add.start_server(binary, frac)
        procs.append(proc2)
        conns = [http.client.HTTPConnection("127.0.0.1", p, timeout=120) for p in (port, port2)]

        def get(path):
            def run(conn):
                status, body = performance.get(conn, path)
                if status != 200:
                    raise RuntimeError(f"GET {path} answered {status}: {body[:200]!r}")
                json.loads(body)
            return run

        def add(shares):
            body = {"symbol": "SYM000", "shares": shares, "product": 0, "type": 0, "price": 12.5,
                    "currency_code": "EUR", "date": "2024-05-01T12:00:00+02:00"}

            def run(conn):
                status, text = trade_add.post(conn, "/trade/add", body)
                if status != 200 or b'"position_update":true' not in text:
                    raise RuntimeError(f"POST /trade/add answered {status}: {text[:200]!r}")
            return run

        rows = [("POST /trade/add", (add(3), add(3.7037037))),
                ("GET /portfolio/summary", (get("/portfolio/summary"),) * 2),
                ("GET /positions/list", (get("/positions/list"),) * 2),
                ("GET /portfolio/performance",
                 (get("/portfolio/performance?step=day&from=" + start.strftime("%Y-%m-%dT%H:%M:%SZ")),) * 2)]
        med = lambda xs: sorted(xs)[len(xs) // 2]  # noqa: E731
        for name, calls in rows:
            times = [[], []]
            # Alternating rounds, so that a change in the machine's load falls on both sides.
            for _ in range(args.rounds):
                for side in (0, 1):
                    conn = conns[side]
                    times[side] += performance.timed(args.n, lambda: calls[side](conn))
            before, after = med(times[0]), med(times[1])
            print(f"{name}: {before * 1e3:.1f} ms whole, {after * 1e3:.1f} ms fractional: "
                  f"{(after / before - 1) * 100:+.1f} % (target <= +10 %)", flush=True)
        for c in conns:
            c.close()
    finally:
        for p in procs:
            p.kill()
            p.wait(timeout=10)
        for d in (whole, frac):
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
