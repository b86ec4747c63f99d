"""Rows for GET /portfolio/summary and GET /portfolio/realized, called by
bench/run.py on its seeded server (100,000 trades over 500 symbols), after
adding 5,000 prices and 1,000 exchange rates straight into the tables. Each
endpoint is timed one request at a time against the position rebuild on the
same data in the same run: POST /trade/add, whose time is the rebuild plus
one insert (bench/trade_add.lua). Target: at most 2x the rebuild's time."""

import http.client
import json
import os
import random
import sqlite3

PRICES = 5_000
RATES = 1_000


def seed_market(db_path, symbols):
    """PRICES dated prices spread over the symbols and RATES dated EUR rates
    (the seeded trades are in EUR, the base currency is USD)."""
    rnd = random.Random(11)
    prices = []
    for i in range(PRICES):
        day = i // symbols
        prices.append((f"SYM{i % symbols:03d}", round(rnd.uniform(1, 500), 2),
                       f"2023-{1 + day % 12:02d}-{1 + day // 12 % 28:02d} 16:00:00+00:00"))
    rates = [("EUR", round(rnd.uniform(0.9, 1.2), 4),
              f"{2021 + i // 336}-{1 + i // 28 % 12:02d}-{1 + i % 28:02d} 00:00:00+00:00") for i in range(RATES)]
    db = sqlite3.connect(db_path, timeout=30)
    with db:
        db.execute("INSERT INTO currencies (code, name) VALUES ('USD', 'US Dollar') ON CONFLICT DO NOTHING")
        db.executemany("INSERT INTO prices (symbol, price, date) VALUES (?, ?, ?) "
                       "ON CONFLICT(symbol, date) DO NOTHING", prices)
        db.executemany("INSERT INTO rates (code, rate, date) VALUES (?, ?, ?) "
                       "ON CONFLICT(code, date) DO NOTHING", rates)
        counts = db.execute("SELECT (SELECT count(*) FROM prices), (SELECT count(*) FROM rates)").fetchone()
    db.close()
    return counts


def check(url, symbols):
    host, port = url.removeprefix("http://").split(":")
    conn = http.client.HTTPConnection(host, int(port), timeout=60)
    try:
        conn.request("GET", "/portfolio/summary")
        resp = conn.getresponse()
        body = resp.read()
    finally:
        conn.close()
    if resp.status != 200:
        raise RuntimeError(f"GET /portfolio/summary answered {resp.status}: {body[:200]!r}")
    summary = json.loads(body)
    if len(summary["Positions"]) != symbols or summary["Missing"] != {"Prices": None, "Rates": None}:
        raise RuntimeError(f"unexpected summary: {len(summary['Positions'])} positions, {summary['Missing']}")
    return len(body)


def bench(url, db_path, symbols, duration, rounds, run_wrk, alternate, trade_add_script, log):
    """The report rows, in bench/run.py's form."""
    prices, rates = seed_market(db_path, symbols)
    size = check(url, symbols)
    log(f"bench: valuation over {prices:,} prices and {rates:,} rates ({size:,} B summary)")
    rows = []
    for name, path in (("GET /portfolio/summary c=1", "/portfolio/summary"),
                       ("GET /portfolio/realized c=1", "/portfolio/realized")):
        log(f"bench: {name}, and the rebuild (POST /trade/add c=1)")
        ours, anchor = alternate(lambda: run_wrk(url + path, 1, 1, duration, timeout="60s"),
                                 lambda: run_wrk(url, 1, 1, duration, script=trade_add_script), rounds)
        rows.append((name, ours, "rebuild+insert", anchor, "time", 2.0))
    return rows
