#!/usr/bin/env python3
"""Rows for a long price history: 1,000,000 stored prices (500 symbols,
2,000 days each).

- "GET /portfolio/summary" on a server of its own seeded like bench/run.py
  (500 companies, 100,000 trades) plus EUR rates and the 1,000,000 prices
  straight into the tables, timed one request at a time against the
  position rebuild on the same data in the same run (POST /trade/add: the
  rebuild plus one insert). Target: at most 2x the rebuild's time.
- "POST /import/prices" of the same 1,000,000 rows, next to the sqlite3
  command-line tool's ".import --csv" of the same files into a table of the
  same shape. An import takes at most 10 MiB, so the rows come as files of
  250,000 (about 6 MB each), posted one after the other into a fresh
  database (the 500 companies); the tool imports the same files. Rounds
  alternate between the two. Target: at most 3x the tool's time.

    bench/prices.py [--bin build-bench/portfolio] [--rounds 3] [--only summary,import]

A measurement, not a test: it prints figures and asserts nothing. run.py
calls summary_row() and import_row() for its table.
"""

import argparse
import http.client
import importlib
import json
import os
import random
import shutil
import sqlite3
import statistics
import sys
import tempfile
from datetime import date, timedelta

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import trade_add  # noqa: E402  server start and seeding helpers
import performance  # noqa: E402  one request at a time

import_bench = importlib.import_module("import")  # the import rows' server and floor

SYMBOLS = 500
TRADES = 100_000
DAYS = 2_000
PRICES = SYMBOLS * DAYS
FILE_ROWS = 250_000
FIRST_DAY = date(2019, 1, 1)
HEADER = "date,symbol,close\n"
TABLE = "CREATE TABLE prices_import (date TEXT, symbol TEXT, close REAL);"


def price_rows():
    """(day, symbol, close) in date order, then symbol: the order of the price export."""
    rnd = random.Random(13)
    for d in range(DAYS):
        day = (FIRST_DAY + timedelta(days=d)).isoformat()
        for s in range(SYMBOLS):
            yield day, f"SYM{s:03d}", round(rnd.uniform(1, 500), 2)


# ---------------------------------------------------------------- summary

def seed_summary(workdir, port):
    trade_add.seed(workdir, port, TRADES, SYMBOLS)
    rnd = random.Random(11)
    rates = [("EUR", round(rnd.uniform(0.9, 1.2), 4), (FIRST_DAY + timedelta(days=d)).isoformat() + " 00:00:00+00:00")
             for d in range(DAYS)]
    db = sqlite3.connect(os.path.join(workdir, "app.db"), timeout=30)
    with db:
        db.execute("INSERT INTO currencies (code, name) VALUES ('USD', 'US Dollar') ON CONFLICT DO NOTHING")
        db.executemany("INSERT INTO rates (code, rate, date) VALUES (?, ?, ?)", rates)
        db.executemany("INSERT INTO prices (symbol, price, date) VALUES (?, ?, ?)",
                       ((s, p, d + " 21:00:00+00:00") for d, s, p in price_rows()))
        count = db.execute("SELECT count(*) FROM prices WHERE from_company = 0").fetchone()[0]
    db.close()
    if count != PRICES:
        raise RuntimeError(f"seeded {count} prices")


def measure_summary(binary, n=20, rounds=3, log=lambda text: None):
    """(summary times, rebuild times) in seconds, alternating rounds."""
    workdir = tempfile.mkdtemp(prefix="portfolio-bench-prices-")
    proc = None
    try:
        with open(os.path.join(workdir, ".env"), "w") as f:
            f.write(trade_add.ENV)
        proc, port = trade_add.start_server(binary, workdir)
        log(f"bench: seeding {SYMBOLS} companies, {TRADES:,} trades and {PRICES:,} prices")
        seed_summary(workdir, port)
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        trade = {"symbol": "SYM000", "shares": 1, "product": 0, "type": 0, "price": 12.5,
                 "currency_code": "EUR", "date": "2024-05-01T12:00:00Z"}
        last_day = (FIRST_DAY + timedelta(days=DAYS - 1)).isoformat()

        def summary():
            status, body = performance.get(conn, "/portfolio/summary")
            if status != 200:
                raise RuntimeError(f"GET /portfolio/summary answered {status}: {body[:200]!r}")
            reply = json.loads(body)
            if len(reply["Positions"]) != SYMBOLS or reply["Missing"] != {"Prices": None, "Rates": None}:
                raise RuntimeError(f"unexpected summary: {len(reply['Positions'])} positions, {reply['Missing']}")
            if not reply["Positions"][0]["PriceDate"].startswith(last_day):
                raise RuntimeError(f"expected the price of {last_day}, got {reply['Positions'][0]['PriceDate']}")

        def rebuild():
            status, body = trade_add.post(conn, "/trade/add", trade)
            if status != 200 or b'"position_update":true' not in body:
                raise RuntimeError(f"POST /trade/add answered {status}: {body[:200]!r}")

        ours, anchor = [], []
        for r in range(max(1, rounds)):
            for side in ((summary, ours), (rebuild, anchor))[:: 1 if r % 2 == 0 else -1]:
                side[1].extend(performance.timed(n, side[0]))
        conn.close()
        return ours, anchor
    finally:
        if proc is not None:
            proc.kill()
            proc.wait(timeout=10)
        shutil.rmtree(workdir, ignore_errors=True)


def summary_row(binary, rounds, from_times, log=lambda text: None):
    """The row of run.py's table: our time a request over the rebuild's."""
    ours, anchor = measure_summary(binary, rounds=rounds, log=log)
    return (f"GET /portfolio/summary over {PRICES:,} prices c=1", from_times(ours, sum(ours)), "rebuild+insert",
            from_times(anchor, sum(anchor)), "time", 2.0)


# ---------------------------------------------------------------- import

def make_files(directory):
    """The price rows as files of FILE_ROWS rows each; their paths and total bytes."""
    paths, f = [], None
    for i, (day, sym, close) in enumerate(price_rows()):
        if i % FILE_ROWS == 0:
            if f:
                f.close()
            paths.append(os.path.join(directory, f"prices{len(paths)}.csv"))
            f = open(paths[-1], "w")
            f.write(HEADER)
        f.write(f"{day},{sym},{close:.2f}\n")
    f.close()
    return paths, sum(os.path.getsize(p) for p in paths)


def floor_seconds(paths):
    seconds, count = import_bench.time_floor(paths, TABLE, "prices_import")
    if count != PRICES:
        sys.exit(f"bench: sqlite3 imported {count} rows")
    return seconds


def measure_import(binary, rounds=3, log=lambda text: None):
    """([seconds per server import], [seconds per sqlite3 .import], file bytes)."""
    d = tempfile.mkdtemp(prefix="portfolio-bench-price-csv-")
    try:
        paths, size = make_files(d)
        log(f"bench: POST /import/prices of {PRICES:,} rows in {len(paths)} files, and sqlite3 .import")
        ours, floor = [], []
        for r in range(max(1, rounds)):
            sides = [lambda: ours.append(import_bench.time_server(binary, paths, "/import/prices")),
                     lambda: floor.append(floor_seconds(paths))]
            for side in sides[:: 1 if r % 2 == 0 else -1]:
                side()
        return ours, floor, size
    finally:
        shutil.rmtree(d, ignore_errors=True)


def import_row(binary, rounds, result_type, log=lambda text: None):
    """One row of run.py's table: the median round of each side."""
    ours, floor, size = measure_import(binary, rounds, log)
    to_result = lambda times: result_type(1 / statistics.median(times), statistics.median(times), max(times), len(times))  # noqa: E731
    return (f"POST /import/prices {PRICES:,} rows ({size / 1e6:.1f} MB)", to_result(ours),
            "sqlite3 .import", to_result(floor), "time", 3.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build-bench", "portfolio"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("-n", type=int, default=20, help="summary requests per round and side")
    ap.add_argument("--only", default="summary,import")
    args = ap.parse_args()
    binary = os.path.abspath(args.bin)
    only = set(args.only.split(","))
    med = statistics.median
    if "summary" in only:
        ours, anchor = measure_summary(binary, args.n, args.rounds, log=print)
        print(f"GET /portfolio/summary ({PRICES:,} prices): median {med(ours) * 1e3:.1f} ms")
        print(f"POST /trade/add (position rebuild):        median {med(anchor) * 1e3:.1f} ms")
        print(f"ratio {med(ours) / med(anchor):.2f}x (target <= 2x)")
    if "import" in only:
        ours, floor, size = measure_import(binary, args.rounds, log=print)
        print(f"files: {PRICES:,} prices, {size / 1e6:.1f} MB")
        print(f"POST /import/prices  median {med(ours) * 1e3:8.1f} ms  (rounds: {', '.join(f'{t * 1e3:.0f}' for t in ours)})")
        print(f"sqlite3 .import      median {med(floor) * 1e3:8.1f} ms  (rounds: {', '.join(f'{t * 1e3:.0f}' for t in floor)})")
        print(f"ratio {med(ours) / med(floor):.2f}x (target <= 3x)")


if __name__ == "__main__":
    main()
