#!/usr/bin/env python3
"""How the cost of writes and reads grows with the trade history: a table at
10,000, 100,000 and (with --million) 1,000,000 trades.

Each size gets a server of its own, pinned to 4 cores, over the same data:
500 companies (in EUR, the base currency USD), daily closes of 50 of them
over 5 years (91,250 prices), a daily EUR rate over the same years, and the
trades spread over those years. The currencies and companies go in through
the JSON API; the prices, rates and trades are written into the tables
while the server is stopped, then the server is started again and one
POST /trade/add stores the positions. Everything measured is a single HTTP
request (or, for the dashboard, the page and every fragment it loads, one
after the other), so the table means the same for any build of the server.

Rows, each the median of 3 single requests:
- POST /trade/add;
- /valuation/fragment, /portfolio/summary and /portfolio/performance (5
  years, daily steps), "unchanged" (the same request was answered just
  before, nothing written since) and "after one add" (one trade stored
  just before, untimed);
- the dashboard view: GET / and every fragment the page loads on load, the
  sum of their times, unchanged and after one add;
- the server's peak memory (VmHWM) once all of them ran;
- and once, beside the table: POST /import/trades of 10,000 rows into the
  database holding 100,000 trades against the same rows into one without
  trades, each round on a fresh copy.

    bench/scale.py [--bin build-bench/portfolio] [--million] [--sizes 10000,100000] [-n 3]

A measurement, not a test: it prints figures and asserts nothing. run.py
calls table() for `--only scale`.
"""

import argparse
import html.parser
import http.client
import importlib
import json
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import trade_add  # noqa: E402  the .env and the "Listening on" reader

import_bench = importlib.import_module("import")  # the owner login

SYMBOLS = 500
PRICED = 50
DAYS = 5 * 365
PRICES = PRICED * DAYS
SIZES = (10_000, 100_000)
MILLION = 1_000_000
IMPORT_ROWS = 10_000
IMPORT_INTO = 100_000
SERVER_CORES = 4
MS = 1e-3

# Targets by size, in seconds (memory in MB): the figures.
TARGETS = {
    "POST /trade/add": {100_000: 5 * MS, MILLION: 10 * MS},
    "/valuation/fragment unchanged": {100_000: 5 * MS, MILLION: 10 * MS},
    "/valuation/fragment after one add": {100_000: 20 * MS, MILLION: 50 * MS},
    "/portfolio/summary unchanged": {100_000: 5 * MS, MILLION: 10 * MS},
    "/portfolio/summary after one add": {100_000: 20 * MS, MILLION: 50 * MS},
    "/portfolio/performance 5y daily unchanged": {100_000: 5 * MS},
    "/portfolio/performance 5y daily after one add": {100_000: 50 * MS},
    "dashboard view unchanged": {100_000: 30 * MS},
    "dashboard view after one add": {},
    "peak memory (MB)": {MILLION: 300},
}
IMPORT_TARGET = 2.0


def server_cores():
    usable = sorted(os.sched_getaffinity(0))
    return usable[:SERVER_CORES]


class Server:
    """The server on `workdir`, pinned, listening on a port of its choosing."""

    def __init__(self, binary, workdir):
        self.log_path = os.path.join(workdir, "server.err")
        cores = server_cores()
        with open(self.log_path, "ab") as err:
            self.proc = subprocess.Popen([binary, "-host", "127.0.0.1", "-port", "0"], cwd=workdir,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                         preexec_fn=lambda: os.sched_setaffinity(0, cores))
        try:
            self.port = self._port()
        except Exception:
            self.stop()
            raise
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        self.cookie = ""

    def _port(self):
        # Only the lines this start wrote: the log is appended to.
        deadline = time.time() + 60
        with open(self.log_path, "rb") as f:
            f.seek(0, os.SEEK_END)
            text = b""
            while time.time() < deadline:
                text += f.read()
                m = trade_add.LISTENING.search(text.decode("utf-8", "replace"))
                if m:
                    return int(m.group(1))
                if self.proc.poll() is not None:
                    raise RuntimeError(f"server exited with status {self.proc.returncode}")
                time.sleep(0.02)
        raise RuntimeError("server did not start listening within 60 s")

    def login(self):
        self.cookie = import_bench.login_cookie(self.port)

    def request(self, method, path, body=None, ctype="application/json"):
        """(seconds, status, body) of one request on the kept connection."""
        headers = {"Cookie": self.cookie} if self.cookie else {}
        if body is not None:
            headers["Content-Type"] = ctype
        t0 = time.perf_counter()
        self.conn.request(method, path, body=body, headers=headers)
        r = self.conn.getresponse()
        data = r.read()
        return time.perf_counter() - t0, r.status, data

    def get(self, path):
        seconds, status, data = self.request("GET", path)
        if status != 200:
            raise RuntimeError(f"GET {path} answered {status}: {data[:200]!r}")
        return seconds, data

    def peak_mb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return None

    def stop(self):
        """Stops the server and waits, so the file is whole for a copy."""
        if getattr(self, "conn", None):
            self.conn.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)


# ---------------------------------------------------------------- data

def symbol(i):
    return f"SYM{i:03d}"


def window():
    """The first and the last day of the 5 years, the last one today (UTC)."""
    today = datetime.now(timezone.utc).replace(hour=0, minute=0, second=0, microsecond=0)
    return today - timedelta(days=DAYS - 1), today


def stamp(t):
    return t.strftime("%Y-%m-%d %H:%M:%S+00:00")


def trade_rows(n, start, seed):
    """`n` trades over the 5 years in date order, 60 % buys."""
    rnd = random.Random(seed)
    span = DAYS * 86400 - 3600
    for i in range(n):
        at = start + timedelta(seconds=int(span * i / n) + 60)
        yield (symbol(rnd.randrange(SYMBOLS)), "EUR", rnd.randint(1, 100), 0,
               0 if rnd.random() < 0.6 else 1, round(rnd.uniform(1, 500), 2), stamp(at))


def seed_api(server):
    for code, name in (("USD", "US Dollar"), ("EUR", "Euro")):
        _, status, text = server.request("POST", "/currency/add", json.dumps({"code": code, "name": name}))
        if status != 201:
            raise RuntimeError(f"POST /currency/add {code} answered {status}: {text[:200]!r}")
    for i in range(SYMBOLS):
        body = {"symbol": symbol(i), "shares_outstanding": 1_000_000, "price": 10, "currency_code": "EUR"}
        _, status, text = server.request("POST", "/company/add", json.dumps(body))
        if status != 201:
            raise RuntimeError(f"POST /company/add answered {status}: {text[:200]!r}")


def seed_market(db_path, start):
    rnd = random.Random(5)
    db = sqlite3.connect(db_path, timeout=30)
    with db:
        db.executemany("INSERT INTO rates (code, rate, date) VALUES ('EUR', ?, ?)",
                       ((round(rnd.uniform(1.0, 1.2), 4), stamp(start + timedelta(days=d))) for d in range(DAYS)))
        db.executemany("INSERT INTO prices (symbol, price, date) VALUES (?, ?, ?)",
                       ((symbol(s), round(rnd.uniform(1, 500), 2), stamp(start + timedelta(days=d, hours=21)))
                        for d in range(DAYS) for s in range(PRICED)))
        count = db.execute("SELECT count(*) FROM prices WHERE from_company = 0").fetchone()[0]
    db.close()
    if count != PRICES:
        raise RuntimeError(f"seeded {count} prices")


def seed_trades(db_path, n, start):
    db = sqlite3.connect(db_path, timeout=30)
    with db:
        db.executemany("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)", trade_rows(n, start, 7))
    db.close()


def copy_db(src_dir, dst_dir):
    for name in ("app.db", "app.db-wal", "app.db-shm"):
        if os.path.exists(os.path.join(src_dir, name)):
            shutil.copyfile(os.path.join(src_dir, name), os.path.join(dst_dir, name))


def new_workdir(prefix):
    d = tempfile.mkdtemp(prefix=prefix)
    with open(os.path.join(d, ".env"), "w") as f:
        f.write(trade_add.ENV)
    return d


# ---------------------------------------------------------------- the page

class LoadedFragments(html.parser.HTMLParser):
    """The hx-get paths of the elements the page fetches when it loads."""

    def __init__(self):
        super().__init__()
        self.paths = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        trigger = (a.get("hx-trigger") or "").split(",")[0].strip()
        if a.get("hx-get") and trigger == "load" and a["hx-get"] not in self.paths:
            self.paths.append(a["hx-get"])


def dashboard_paths(server):
    _, page = server.get("/")
    parser = LoadedFragments()
    parser.feed(page.decode("utf-8", "replace"))
    if not parser.paths:
        raise RuntimeError("the page loads no fragments")
    return ["/"] + parser.paths


# ---------------------------------------------------------------- one size

def measure_size(binary, n, requests, log, keep_dir=None):
    """{row name: seconds (MB for memory)} at `n` trades, and the paths of
    one dashboard view. With `keep_dir`, the seeded database without trades
    and with them are left there as empty/ and full/ for the import row."""
    start, end = window()
    workdir = new_workdir("portfolio-bench-scale-")
    server = None
    try:
        log(f"bench: scale {n:,} trades: seeding")
        server = Server(binary, workdir)
        seed_api(server)
        server.stop()
        db_path = os.path.join(workdir, "app.db")
        seed_market(db_path, start)
        if keep_dir:
            os.makedirs(os.path.join(keep_dir, "empty"))
            copy_db(workdir, os.path.join(keep_dir, "empty"))
        seed_trades(db_path, n, start)
        if keep_dir:
            os.makedirs(os.path.join(keep_dir, "full"))
            copy_db(workdir, os.path.join(keep_dir, "full"))

        server = Server(binary, workdir)
        server.login()
        rnd = random.Random(n)
        added = [0]

        def add():
            added[0] += 1
            body = {"symbol": symbol(rnd.randrange(SYMBOLS)), "shares": 1, "product": 0, "type": 0,
                    "price": round(rnd.uniform(1, 500), 2), "currency_code": "EUR",
                    "date": (end + timedelta(hours=9, seconds=added[0])).strftime("%Y-%m-%dT%H:%M:%SZ")}
            seconds, status, text = server.request("POST", "/trade/add", json.dumps(body))
            if status != 200 or b'"position_update":true' not in text:
                raise RuntimeError(f"POST /trade/add answered {status}: {text[:200]!r}")
            return seconds

        add()  # stores every position
        _, listed = server.get("/positions/list")
        held = len(json.loads(listed))
        if held == 0:
            raise RuntimeError("no positions stored")

        performance = ("/portfolio/performance?step=day&from=" + start.strftime("%Y-%m-%dT%H:%M:%SZ") +
                       "&to=" + (end + timedelta(days=1)).strftime("%Y-%m-%dT%H:%M:%SZ"))

        def check_summary(data):
            reply = json.loads(data)
            if len(reply["Positions"]) != held or reply["Missing"] != {"Prices": None, "Rates": None}:
                raise RuntimeError(f"unexpected summary: {len(reply['Positions'])} positions, {reply['Missing']}")

        def check_performance(data):
            reply = json.loads(data)
            if len(reply["Series"] or []) < DAYS:
                raise RuntimeError(f"expected {DAYS} daily points, got {len(reply['Series'] or [])}")

        reads = [
            ("/valuation/fragment", "/valuation/fragment", None),
            ("/portfolio/summary", "/portfolio/summary", check_summary),
            ("/portfolio/performance 5y daily", performance, check_performance),
        ]
        view = dashboard_paths(server)

        def one_view():
            return sum(server.get(p)[0] for p in view)

        def read(path, check):
            seconds, data = server.get(path)
            if check:
                check(data)
            return seconds

        med = statistics.median
        out = {"POST /trade/add": med([add() for _ in range(requests)])}
        for name, path, check in reads:
            log(f"bench: scale {n:,} trades: {name}")
            read(path, check)  # answered once, so the next ones find nothing changed
            out[f"{name} unchanged"] = med([read(path, check) for _ in range(requests)])
            after = []
            for _ in range(requests):
                add()
                after.append(read(path, check))
            out[f"{name} after one add"] = med(after)
        log(f"bench: scale {n:,} trades: dashboard view ({len(view)} requests)")
        one_view()
        out["dashboard view unchanged"] = med([one_view() for _ in range(requests)])
        after = []
        for _ in range(requests):
            add()
            after.append(one_view())
        out["dashboard view after one add"] = med(after)
        out["peak memory (MB)"] = server.peak_mb()
        return out, view
    finally:
        if server is not None:
            server.stop()
        shutil.rmtree(workdir, ignore_errors=True)


# ---------------------------------------------------------------- import

def import_file(start):
    """10,000 trade rows in the import's CSV form, dated over the 5 years."""
    rnd = random.Random(23)
    lines = ["date,type,symbol,shares,price,currency,fee"]
    for i in range(IMPORT_ROWS):
        day = (start + timedelta(days=i * DAYS // IMPORT_ROWS)).strftime("%Y-%m-%d")
        kind = "buy" if rnd.random() < 0.6 else "sell"
        lines.append(f"{day},{kind},{symbol(rnd.randrange(SYMBOLS))},{rnd.randint(1, 100)},"
                     f"{rnd.uniform(1, 500):.3f},EUR,{rnd.randrange(3)}")
    return ("\n".join(lines) + "\n").encode()


def time_import(binary, template, body):
    workdir = new_workdir("portfolio-bench-scale-import-")
    server = None
    try:
        copy_db(template, workdir)
        server = Server(binary, workdir)
        server.login()
        server.get("/portfolio/summary")  # whatever the server reads once at first is read now
        seconds, status, text = server.request("POST", "/import/trades", body, "text/csv")
        if status != 201:
            raise RuntimeError(f"POST /import/trades answered {status}: {text[:300]!r}")
        reply = json.loads(text)
        if reply["Imported"] != reply["Rows"] or reply["Rows"] != IMPORT_ROWS:
            raise RuntimeError(f"imported {reply['Imported']} of {reply['Rows']}")
        return seconds
    finally:
        if server is not None:
            server.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def measure_import(binary, templates, requests, log):
    """(seconds into the database with trades, seconds into the one without),
    the medians, rounds alternating which goes first."""
    log(f"bench: scale import of {IMPORT_ROWS:,} rows into {IMPORT_INTO:,} trades and into none")
    body = import_file(window()[0])
    full, empty = [], []
    for r in range(requests):
        sides = [(full, "full"), (empty, "empty")]
        for times, name in sides[:: 1 if r % 2 == 0 else -1]:
            times.append(time_import(binary, os.path.join(templates, name), body))
    return statistics.median(full), statistics.median(empty)


# ---------------------------------------------------------------- table

def fmt(name, value):
    if value is None:
        return "-"
    if name.startswith("peak memory"):
        return f"{value:,.0f} MB"
    if value < 1:
        return f"{value * 1e3:,.1f} ms"
    return f"{value:,.2f} s"


def table(binary, million=False, sizes=None, requests=3, log=lambda text: None):
    """The scale table as text."""
    sizes = list(sizes or SIZES) + ([MILLION] if million and MILLION not in (sizes or SIZES) else [])
    results, view = {}, []
    templates = tempfile.mkdtemp(prefix="portfolio-bench-scale-templates-")
    try:
        for n in sizes:
            results[n], view = measure_size(binary, n, requests, log,
                                            keep_dir=templates if n == IMPORT_INTO else None)
        if IMPORT_INTO not in sizes:
            # The import row needs the 100,000 database even when the table skips it.
            seed_templates(binary, templates, log)
        into_full, into_empty = measure_import(binary, templates, requests, log)
    finally:
        shutil.rmtree(templates, ignore_errors=True)

    head = ["row"] + [f"{n:,}" for n in sizes] + ["target", ""]
    lines = []
    for name, targets in TARGETS.items():
        cells = [name] + [fmt(name, results[n].get(name)) for n in sizes]
        goal = ", ".join(f"<= {fmt(name, v)} at {k:,}" for k, v in targets.items())
        verdicts = []
        for k, v in targets.items():
            if k in results and results[k].get(name) is not None:
                verdicts.append(f"{k:,}: {'ok' if results[k][name] <= v else 'MISSED'}")
        lines.append(cells + [goal, "; ".join(verdicts)])
    ratio = into_full / into_empty
    lines.append([f"POST /import/trades {IMPORT_ROWS:,} rows into {IMPORT_INTO:,} trades"]
                 + [""] * len(sizes)
                 + [f"<= {IMPORT_TARGET:.0f}x into none",
                    f"{fmt('', into_full)} against {fmt('', into_empty)}: {ratio:.2f}x "
                    f"{'ok' if ratio <= IMPORT_TARGET else 'MISSED'}"])
    widths = [max(len(r[i]) for r in [head] + lines) for i in range(len(head))]

    def row(cells):
        return "  ".join(c.ljust(widths[i]) if i in (0, len(head) - 2, len(head) - 1) else c.rjust(widths[i])
                         for i, c in enumerate(cells)).rstrip()

    cores = ",".join(str(c) for c in server_cores())
    out = [f"scale: {SYMBOLS} companies in EUR (base USD), daily closes of {PRICED} of them over 5 years "
           f"({PRICES:,} prices), a daily EUR rate; server on cores {cores}; each figure the median of "
           f"{requests} single requests; dashboard view = {len(view)} requests one after the other "
           f"({', '.join(view)}), the sum of their times",
           "", row(head), row(["-" * w for w in widths])]
    out += [row(x) for x in lines]
    return "\n".join(out)


def seed_templates(binary, templates, log):
    """The empty/ and full/ databases of IMPORT_INTO trades without measuring."""
    start, _ = window()
    workdir = new_workdir("portfolio-bench-scale-")
    try:
        log(f"bench: scale import: seeding {IMPORT_INTO:,} trades")
        server = Server(binary, workdir)
        try:
            seed_api(server)
        finally:
            server.stop()
        seed_market(os.path.join(workdir, "app.db"), start)
        os.makedirs(os.path.join(templates, "empty"))
        copy_db(workdir, os.path.join(templates, "empty"))
        seed_trades(os.path.join(workdir, "app.db"), IMPORT_INTO, start)
        os.makedirs(os.path.join(templates, "full"))
        copy_db(workdir, os.path.join(templates, "full"))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build-bench", "portfolio"))
    ap.add_argument("--million", action="store_true", help="add the 1,000,000-trade column (minutes more)")
    ap.add_argument("--sizes", default=None, help="comma-separated trade counts instead of 10000,100000")
    ap.add_argument("-n", type=int, default=3, help="single requests a figure is the median of")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")] if args.sizes else None
    log = lambda text: (sys.stderr.write(text + "\n"), sys.stderr.flush())  # noqa: E731
    print(table(os.path.abspath(args.bin), args.million, sizes, args.n, log), flush=True)


if __name__ == "__main__":
    main()
