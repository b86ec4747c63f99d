#!/usr/bin/env python3
"""A load of short-lived loopback sockets, to run beside the test suite: it
shows that no test picks a port, lets it go and expects it to stay free.

    tests/load/churn.py [--workers 4] [--hold 256] [--seconds 0]

Each worker loops over four moves on 127.0.0.1: connect to a random
ephemeral port (mostly refused), listen on port 0, listen on a random
ephemeral port (the move that takes a port some other process just chose and
let go), and connect to a listener of its own. The sockets of the last three
stay open until the worker holds `--hold` of them, then the oldest is closed,
so thousands of ephemeral ports are taken and given back all the time. Runs
until the time is up or it is stopped (SIGTERM, SIGINT), then prints the
moves it made.
"""

import argparse
import collections
import multiprocessing
import os
import random
import signal
import socket
import sys
import threading
import time


def ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = f.read().split()
            return int(low), int(high)
    except (OSError, ValueError):
        return 32768, 60999


def accept_and_close(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        conn.close()


def worker(seconds, hold, counts, index):
    random.seed(os.getpid())
    low, high = ephemeral_range()
    own = socket.socket()
    own.bind(("127.0.0.1", 0))
    own.listen(128)
    own_port = own.getsockname()[1]
    threading.Thread(target=accept_and_close, args=(own,), daemon=True).start()
    moves = [0, 0, 0, 0]
    held = collections.deque()
    end = time.monotonic() + seconds if seconds > 0 else None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while end is None or time.monotonic() < end:
            move = random.randrange(4)
            s = socket.socket()
            try:
                s.settimeout(0.2)
                if move == 0:
                    s.connect_ex(("127.0.0.1", random.randint(low, high)))
                elif move == 1:
                    s.bind(("127.0.0.1", 0))
                    s.listen(1)
                elif move == 2:
                    s.bind(("127.0.0.1", random.randint(low, high)))
                    s.listen(1)
                else:
                    s.connect(("127.0.0.1", own_port))
                moves[move] += 1
            except OSError:
                move = 0
            if move == 0:
                s.close()
            else:
                held.append(s)
                if len(held) > hold:
                    held.popleft().close()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        for i, n in enumerate(moves):
            counts[index * 4 + i] = n


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--workers", type=int, default=4, help="processes (default 4)")
    ap.add_argument("--hold", type=int, default=256, help="sockets each worker keeps open (default 256)")
    ap.add_argument("--seconds", type=float, default=0, help="how long; 0 runs until stopped")
    args = ap.parse_args()
    counts = multiprocessing.Array("q", 4 * args.workers, lock=False)
    procs = [multiprocessing.Process(target=worker, args=(args.seconds, args.hold, counts, i)) for i in range(args.workers)]
    started = time.monotonic()
    for p in procs:
        p.start()

    def stop(*_):
        for p in procs:
            if p.is_alive():
                p.terminate()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    for p in procs:
        p.join()
    elapsed = time.monotonic() - started
    names = ["refused connects", "port-0 listens", "random-port listens", "accepted connections"]
    totals = [sum(counts[w * 4 + i] for w in range(args.workers)) for i in range(4)]
    print(f"churn: {args.workers} workers, {elapsed:.0f} s, {sum(totals) / max(elapsed, 1e-9):,.0f} moves/s: "
          + ", ".join(f"{n:,} {name}" for n, name in zip(totals, names)), flush=True)


if __name__ == "__main__":
    main()
