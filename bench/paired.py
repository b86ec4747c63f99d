"""Two servers over the same seeded portfolio, one of them changed, timed
request by request in alternating rounds: how bench/fractional.py and
bench/accounts.py set a variant beside the plain data.

Seeds the first as bench/performance.py does, copies its file, lets
`change(db_path, start, now)` alter the copy, serves both, then times each
row's pair of calls (one per side) and prints each row's medians.
"""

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


def get(path):
    """A call that GETs `path` and fails unless it answers 200 with JSON."""
    def run(conn):
        status, body = performance.get(conn, path)
        if status != 200:
            raise RuntimeError(f"GET {path} answered {status}: {body[:200]!r}")
        json.loads(body)
    return run


def run(args, name, change, rows, env_extra="", describe=None):
    """`rows(start)` gives [(label, (call_plain, call_changed))]; `describe`
    words one row's two medians (seconds) as a line."""
    binary = os.path.abspath(args.bin)
    dirs = [tempfile.mkdtemp(prefix=f"portfolio-bench-{name}-") for _ in range(2)]
    procs = []
    try:
        for d in dirs:
            with open(os.path.join(d, ".env"), "w") as f:
                f.write(trade_add.ENV + env_extra)
        proc, port = trade_add.start_server(binary, dirs[0])
        procs.append(proc)
        now = datetime.now(timezone.utc).replace(microsecond=0)
        print(f"seeding {performance.SYMBOLS} companies, {performance.PRICES:,} prices, "
              f"{performance.TRADES:,} trades", flush=True)
        start = performance.seed(dirs[0], port, now)
        src = sqlite3.connect(os.path.join(dirs[0], "app.db"), timeout=30)
        dst = sqlite3.connect(os.path.join(dirs[1], "app.db"))
        src.backup(dst)
        src.close()
        dst.close()
        change(os.path.join(dirs[1], "app.db"), start, now)
        proc2, port2 = trade_add.start_server(binary, dirs[1])
        procs.append(proc2)
        conns = [http.client.HTTPConnection("127.0.0.1", p, timeout=120) for p in (port, port2)]
        med = lambda xs: sorted(xs)[len(xs) // 2]  # noqa: E731
        for label, calls in rows(start):
            times = [[], []]
            # Alternating rounds, so that a change in the machine's load falls on both sides.
            for _ in range(args.rounds):
                for side in (0, 1):
                    conn = conns[side]
                    times[side] += performance.timed(args.n, lambda: calls[side](conn))
            print(describe(label, med(times[0]), med(times[1])), flush=True)
        for c in conns:
            c.close()
    finally:
        for p in procs:
            p.kill()
            p.wait(timeout=10)
        for d in dirs:
            shutil.rmtree(d, ignore_errors=True)


def add_args(ap, n):
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build-bench", "portfolio"))
    ap.add_argument("-n", type=int, default=n, help="requests per round and side")
    ap.add_argument("--rounds", type=int, default=4)
