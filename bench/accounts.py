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
import os
import random
import sqlite3
import sys
from datetime import timedelta

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import paired  # noqa: E402  the two servers and the timing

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
    paired.add_args(ap, 5)
    args = ap.parse_args()

    def rows(start):
        performance = "/portfolio/performance?step=day&from=" + start.strftime("%Y-%m-%dT%H:%M:%SZ")
        return [(name, (paired.get(path),) * 2)
                for name, path in (("summary", "/portfolio/summary"), ("performance", performance))]

    paired.run(args, "accounts", spread, rows, env_extra="BASE_CURRENCY=EUR\n",
               describe=lambda name, before, after: (
                   f"GET /portfolio/{name}: {before * 1e3:.1f} ms as one pile, "
                   f"{after * 1e3:.1f} ms with {ACCOUNTS} accounts and {CASH_ENTRIES:,} cash entries: "
                   f"{(after / before - 1) * 100:+.1f} % (target <= +10 %)"))


if __name__ == "__main__":
    main()
