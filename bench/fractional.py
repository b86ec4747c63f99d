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
import os
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import paired  # noqa: E402  the two servers and the timing
import trade_add  # noqa: E402  the POST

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
    paired.add_args(ap, 5)
    args = ap.parse_args()

    def change(db_path, start, now):
        left_whole = fractionalize(db_path)
        print(f"scaled every share count by {SCALE} ({left_whole:,} counts still whole)", flush=True)

    def add(shares):
        body = {"symbol": "SYM000", "shares": shares, "product": 0, "type": 0, "price": 12.5,
                "currency_code": "EUR", "date": "2024-05-01T12:00:00+02:00"}

        def run(conn):
            status, text = trade_add.post(conn, "/trade/add", body)
            if status != 200 or b'"position_update":true' not in text:
                raise RuntimeError(f"POST /trade/add answered {status}: {text[:200]!r}")
        return run

    def rows(start):
        performance = paired.get("/portfolio/performance?step=day&from=" + start.strftime("%Y-%m-%dT%H:%M:%SZ"))
        return [("POST /trade/add", (add(3), add(3.7037037))),
                ("GET /portfolio/summary", (paired.get("/portfolio/summary"),) * 2),
                ("GET /positions/list", (paired.get("/positions/list"),) * 2),
                ("GET /portfolio/performance", (performance,) * 2)]

    paired.run(args, "fractional", change, rows,
               describe=lambda name, before, after: (
                   f"{name}: {before * 1e3:.1f} ms whole, {after * 1e3:.1f} ms fractional: "
                   f"{(after / before - 1) * 100:+.1f} % (target <= +10 %)"))


if __name__ == "__main__":
    main()
