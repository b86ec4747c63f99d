#!/usr/bin/env python3
"""Cost of accounts and cash in "GET /portfolio/summary" and
"GET /portfolio/performance": the same portfolio measured as one undivided
pile of trades (all in the default account), then with its trades spread
over 5 accounts, 3 of them tracking their cash, and 10,000 cash entries,
one request at a time on the same server. Target: at most 10 % more.

Seeds its server as bench/performance.py does (500 companies, 5,000
prices, 100,000 trades over ten years).

    bench/accounts.py [--bin build-bench/portfolio] [-n 10]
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
from datetime import datetime, timedelta, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import performance  # noqa: E402  the seeding and the timing
import trade_add  # noqa: E402  the server start

ACCOUNTS = 5
CASH_ENTRIES = 10_000


def spread(db_path, start, now):
    """Four more accounts (the default one makes five), every trade filed
    round the five, and CASH_ENTRIES entries in the three that track cash."""
    rnd = random.Random(7)
    db = sqlite3.connect(db_path, timeout=30)
    with db:
        for i in range(1, ACCOUNTS):
            db.execute("INSERT INTO accounts (name, currency_code, cash) VALUES (?, 'EUR', ?)",
                       (f"Account {i}", 1 if i <= 3 else 0))
        ids = [r[0] for r in db.execute("SELECT id FROM accounts ORDER BY id")]
        trades = [r[0] for r in db.execute("SELECT id FROM trades")]
        db.executemany("INSERT INTO trade_accounts (trade_id, account_id) VALUES (?, ?)",
                       [(t, ids[k % ACCOUNTS]) for k, t in enumerate(trades)])
        span = (now - start).total_seconds()
        types = ["deposit", "deposit", "withdrawal", "interest", "fee", "tax"]
        entries = []
        for k in range(CASH_ENTRIES):
            at = start + timedelta(seconds=span * k / CASH_ENTRIES)
            entries.append((ids[1 + k % 3], types[k % len(types)], round(rnd.uniform(1, 5000), 2), "EUR",
                            at.strftime("%Y-%m-%d %H:%M:%S+00:00")))
        db.executemany("INSERT INTO cash_entries (account_id, type, amount, currency_code, date) "
                       "VALUES (?, ?, ?, ?, ?)", entries)
    db.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build-bench", "portfolio"))
    ap.add_argument("-n", type=int, default=5, help="requests per round and side")
    ap.add_argument("--rounds", type=int, default=4)
    args = ap.parse_args()
    binary = os.path.abspath(args.bin)
    plain, spreadDir = (tempfile.mkdtemp(prefix="portfolio-bench-accounts-") for _ in range(2))
    procs = []
    try:
        for d in (plain, spreadDir):
            with open(os.path.join(d, ".env"), "w") as f:
                f.write(trade_add.ENV + "BASE_CURRENCY=EUR\n")
        proc, port = trade_add.start_server(binary, plain)
        procs.append(proc)
        now = datetime.now(timezone.utc).replace(microsecond=0)
        print(f"seeding {performance.SYMBOLS} companies, {performance.PRICES:,} prices, "
              f"{performance.TRADES:,} trades")
        start = performance.seed(plain, port, now)
        # The same file, its trades spread over the accounts, served beside it.
        src = sqlite3.connect(os.path.join(plain, "app.db"), timeout=30)
        dst = sqlite3.connect(os.path.join(spreadDir, "app.db"))
        src.backup(dst)
        src.close()
        dst.close()
        spread(os.path.join(spreadDir, "app.db"), start, now)
        proc2, port2 = trade_add.start_server(binary, spreadDir)
        procs.append(proc2)
        conns = [http.client.HTTPConnection("127.0.0.1", p, timeout=120) for p in (port, port2)]
        paths = {"summary": "/portfolio/summary",
                 "performance": "/portfolio/performance?step=day&from=" + start.strftime("%Y-%m-%dT%H:%M:%SZ")}

        def call(conn, path):
            def run():
                status, body = performance.get(conn, path)
                if status != 200:
                    raise RuntimeError(f"GET {path} answered {status}: {body[:200]!r}")
                json.loads(body)
            return run

        med = lambda xs: sorted(xs)[len(xs) // 2]  # noqa: E731
        for name, path in paths.items():
            times = [[], []]
            # Alternating rounds, so that a change in the machine's load falls on both sides.
            for _ in range(args.rounds):
                for side in (0, 1):
                    times[side] += performance.timed(args.n, call(conns[side], path))
            before, after = med(times[0]), med(times[1])
            print(f"GET /portfolio/{name}: {before * 1e3:.1f} ms as one pile, "
                  f"{after * 1e3:.1f} ms with {ACCOUNTS} accounts and {CASH_ENTRIES:,} cash entries: "
                  f"{(after / before - 1) * 100:+.1f} % (target <= +10 %)")
        for c in conns:
            c.close()
    finally:
        for p in procs:
            p.kill()
            p.wait(timeout=10)
        for d in (plain, spreadDir):
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
