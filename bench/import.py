#!/usr/bin/env python3
"""Cost of "POST /import/trades" with a file of 100,000 trades over 500
symbols (parse, check every row, store in one transaction, one position
rebuild), next to the sqlite3 command-line tool's ".import --csv" of the
same file into a table of the same shape (one column a CSV column).

Each round starts from a fresh database (one currency and the 500
companies), since a second import of the same file would be a different
job (every row a stored duplicate). Rounds alternate between the two.

    bench/import.py [--bin build-bench/portfolio] [--rounds 3] [--trades 100000]

A measurement, not a test: it prints figures and asserts nothing. run.py
calls row() for its table.
"""

import argparse
import http.client
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import trade_add  # noqa: E402  server start and seeding helpers

SYMBOLS = 500
HEADER = "date,type,symbol,shares,price,currency,fee\n"
TABLE = ("CREATE TABLE trades_import (date TEXT, type TEXT, symbol TEXT, shares INTEGER, price REAL, "
         "currency TEXT, fee REAL);")


def make_file(path, trades, symbols=SYMBOLS):
    rnd = random.Random(11)
    with open(path, "w") as f:
        f.write(HEADER)
        for i in range(trades):
            kind = "buy" if rnd.random() < 0.6 else "sell"
            f.write(f"2023-{1 + i % 12:02d}-{1 + i % 28:02d},{kind},SYM{rnd.randrange(symbols):03d},"
                    f"{rnd.randint(1, 100)},{rnd.uniform(1, 500):.2f},EUR,{rnd.randrange(3)}\n")
    return os.path.getsize(path)


def seed_companies(port, symbols=SYMBOLS):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    trade_add.seed_companies(conn, symbols)
    conn.close()


def login_cookie(port):
    """An owner session, for servers that keep writes to the owner."""
    import hashlib, hmac, struct, base64  # noqa: E401
    from urllib.parse import urlencode
    secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
    key = base64.b32decode(secret)
    digest = hmac.new(key, struct.pack(">Q", int(time.time() // 30)), hashlib.sha1).digest()
    o = digest[-1] & 0x0F
    code = f"{(struct.unpack('>I', digest[o:o + 4])[0] & 0x7FFFFFFF) % 1000000:06d}"
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("POST", "/auth/login", body=urlencode({"username": "bench", "password": "bench", "auth_code": code}),
                 headers={"Content-Type": "application/x-www-form-urlencoded"})
    r = conn.getresponse()
    r.read()
    cookie = (r.getheader("Set-Cookie") or "").split(";")[0]
    conn.close()
    return cookie


def time_server(binary, csv_paths, route="/import/trades"):
    """Seconds for posting each of the files in turn to `route` on a fresh
    server holding the companies; every row must be imported."""
    workdir = tempfile.mkdtemp(prefix="portfolio-bench-import-")
    try:
        with open(os.path.join(workdir, ".env"), "w") as f:
            f.write(trade_add.ENV)
        proc, port = trade_add.start_server(binary, workdir)
        try:
            seed_companies(port)
            cookie = login_cookie(port)
            bodies = []
            for path in [csv_paths] if isinstance(csv_paths, str) else csv_paths:
                with open(path, "rb") as f:
                    bodies.append(f.read())
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
            elapsed = 0.0
            for body in bodies:
                t0 = time.perf_counter()
                conn.request("POST", route, body=body, headers={"Content-Type": "text/csv", "Cookie": cookie})
                r = conn.getresponse()
                text = r.read()
                elapsed += time.perf_counter() - t0
                if r.status != 201:
                    sys.exit(f"bench: {route} answered {r.status}: {text[:300]!r}")
                reply = json.loads(text)
                if reply["Imported"] != reply["Rows"]:
                    sys.exit(f"bench: imported {reply['Imported']} of {reply['Rows']}")
            conn.close()
            return elapsed
        finally:
            proc.kill()
            proc.wait()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def time_floor(csv_paths, table=TABLE, name="trades_import"):
    """(seconds, rows) of one sqlite3 process importing each file in turn
    into a fresh table made by `table`, called `name`."""
    workdir = tempfile.mkdtemp(prefix="portfolio-bench-import-floor-")
    try:
        db = os.path.join(workdir, "floor.db")
        subprocess.run(["sqlite3", db, table], check=True, timeout=60)
        paths = [csv_paths] if isinstance(csv_paths, str) else csv_paths
        script = "".join(f".import --csv --skip 1 '{p}' {name}\n" for p in paths)
        t0 = time.perf_counter()
        subprocess.run(["sqlite3", db], input=script, text=True, check=True, timeout=600)
        elapsed = time.perf_counter() - t0
        count = subprocess.run(["sqlite3", db, f"SELECT count(*) FROM {name}"], check=True,
                               capture_output=True, text=True, timeout=60).stdout.strip()
        return elapsed, int(count)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def measure(binary, rounds=3, trades=100_000):
    """([seconds per server import], [seconds per sqlite3 .import], file bytes)."""
    d = tempfile.mkdtemp(prefix="portfolio-bench-csv-")
    try:
        path = os.path.join(d, "trades.csv")
        size = make_file(path, trades)
        ours, floor = [], []
        for _ in range(max(1, rounds)):
            ours.append(time_server(binary, path))
            seconds, count = time_floor(path)
            if count != trades:
                sys.exit(f"bench: sqlite3 imported {count} rows")
            floor.append(seconds)
        return ours, floor, size
    finally:
        shutil.rmtree(d, ignore_errors=True)


def row(binary, rounds, result_type, trades=100_000, log=lambda text: None):
    """One row of run.py's table: the median round of each side."""
    log(f"bench: POST /import/trades of {trades:,} rows, and sqlite3 .import")
    ours, floor, size = measure(binary, rounds, trades)
    to_result = lambda times: result_type(1 / statistics.median(times), statistics.median(times), max(times), len(times))
    return (f"POST /import/trades {trades:,} rows ({size / 1e6:.1f} MB)", to_result(ours),
            "sqlite3 .import", to_result(floor), "time", 3.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build-bench", "portfolio"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--trades", type=int, default=100_000)
    args = ap.parse_args()
    ours, floor, size = measure(os.path.abspath(args.bin), args.rounds, args.trades)
    o, f = statistics.median(ours), statistics.median(floor)
    print(f"file: {args.trades:,} trades, {size / 1e6:.1f} MB")
    print(f"POST /import/trades  median {o * 1e3:8.1f} ms  (rounds: {', '.join(f'{t * 1e3:.0f}' for t in ours)})")
    print(f"sqlite3 .import      median {f * 1e3:8.1f} ms  (rounds: {', '.join(f'{t * 1e3:.0f}' for t in floor)})")
    print(f"ratio {o / f:.2f}x (target <= 3x)")


if __name__ == "__main__":
    main()
