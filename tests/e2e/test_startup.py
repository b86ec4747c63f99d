"""Start-up: options, configuration, settings, schema and the listener."""

import os
import re
import socket
import sqlite3
import tempfile
import unittest

from harness import BIN, DEFAULT_ENV, TIMESTAMP, Server, run_once

USAGE = ("  -host string\n    \tHost/IP to listen on (default: all interfaces)\n"
         "  -port string\n    \tPort to listen on (default \"8080\")\n"
         "  -threads string\n    \tCPUs to size the event loops and handler pool for (default: the usable CPUs)\n")


class StartupFailures(unittest.TestCase):
    def assertFatal(self, result, message):
        status, out, err = result
        self.assertEqual(status, 1, err)
        self.assertRegex(err, "^" + TIMESTAMP + re.escape(message) + "\n$")

    def test_fatal_lines(self):
        all_settings = {"username": "u", "password": "p", "AUTH_TOTP_SECRET": "GEZDGNBV"}
        cases = [
            ("no .env even with every setting in the environment", None, all_settings, "Error loading .env file"),
            ("a bare word followed by more lines", "oops\nusername=u\n", None, "Error loading .env file"),
            ("all three missing reports the first", "OTHER=1\n", None, "Env vars not found:Missing: username"),
            ("password missing", "username=u\nAUTH_TOTP_SECRET=X\n", None, "Env vars not found:Missing: password"),
            ("secret empty", "username=u\npassword=p\nAUTH_TOTP_SECRET=\n", None,
             "Env vars not found:Missing: AUTH_TOTP_SECRET"),
            ("the environment wins even when empty", DEFAULT_ENV, {"username": ""},
             "Env vars not found:Missing: username"),
        ]
        for name, env_file, env, message in cases:
            with self.subTest(name):
                self.assertFatal(run_once(env_file=env_file, env=env), message)

    def test_schema_failure_on_a_file_that_is_not_a_database(self):
        d = tempfile.mkdtemp()
        with open(os.path.join(d, "app.db"), "wb") as f:
            f.write(b"this is not a database file at all, just some text " * 40)
        self.assertFatal(run_once(workdir=d), "Failed to create tables:file is not a database")

    def test_listener_failures_end_with_status_one(self):
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen()
            port = busy.getsockname()[1]
            cases = [
                ("port in use", ["-host", "127.0.0.1", "-port", str(port)]),
                ("malformed port", ["-host", "127.0.0.1", "-port", "notaport"]),
                ("host that does not resolve", ["-host", "no-such-host.invalid", "-port", "0"]),
            ]
            for name, args in cases:
                with self.subTest(name):
                    status, out, err = run_once(args=args)
                    self.assertEqual(status, 1, err)
                    self.assertEqual(out, "Tables ready\nConnected to SQLite database\nServer running on :8080\n")
                    self.assertRegex(err.splitlines()[-1], "^" + TIMESTAMP + "Failed to start server:.+")


class Options(unittest.TestCase):
    def test_option_errors_and_help(self):
        cases = [
            (["-port"], 2, "flag needs an argument: -port\n"),
            (["-nope"], 2, "flag provided but not defined: -nope\n"),
            (["-help"], 0, ""),
            (["--h"], 0, ""),
            (["-threads", "abc"], 2, 'invalid value "abc" for flag -threads: want a whole number from 1 to 1024\n'),
            (["-threads", "0"], 2, 'invalid value "0" for flag -threads: want a whole number from 1 to 1024\n'),
            (["-threads=1025"], 2, 'invalid value "1025" for flag -threads: want a whole number from 1 to 1024\n'),
            (["-threads", "-3"], 2, 'invalid value "-3" for flag -threads: want a whole number from 1 to 1024\n'),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                code, out, err = run_once(args=args, env_file=None)
                self.assertEqual(code, status)
                self.assertEqual(out, "")
                self.assertTrue(err.startswith(message + "Usage of "), err)
                self.assertTrue(err.endswith(":\n" + USAGE), err)


class NormalStart(unittest.TestCase):
    def test_progress_lines_schema_and_listen_address(self):
        with Server() as s:
            self.assertEqual(s.get("/").status, 200)
            self.assertEqual(s.stdout_text(),
                             "Tables ready\nConnected to SQLite database\nServer running on :8080\n")
            self.assertRegex(s.stderr_text(), TIMESTAMP + "Listening on 127.0.0.1:%d\n" % s.port)
            db = sqlite3.connect(os.path.join(s.dir, "app.db"))
            tables = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'")}
            db.close()
            self.assertTrue({"currencies", "trades", "dividends", "position", "companies", "periods",
                             "category", "closed_positions", "close_entries", "revenue_entries"} <= tables)

    def test_second_start_keeps_rows(self):
        with Server() as s:
            db = sqlite3.connect(os.path.join(s.dir, "app.db"))
            db.execute("INSERT INTO currencies (code, name) VALUES ('EUR', 'Euro')")
            db.commit()
            db.close()
            s.restart()
            db = sqlite3.connect(os.path.join(s.dir, "app.db"))
            rows = db.execute("SELECT code, name FROM currencies").fetchall()
            db.close()
            self.assertEqual(rows, [("EUR", "Euro")])

    def test_default_address_is_all_interfaces(self):
        # Port 0 lets the kernel choose, so the test never collides with a real server.
        with Server(args=["-port", "0"]) as s:
            m = re.search(r"Listening on (\S+)", s.stderr_text())
            self.assertIsNotNone(m)
            self.assertTrue(m.group(1).startswith("[::]:") or m.group(1).startswith("0.0.0.0:"), m.group(1))


def thread_count(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


class Threads(unittest.TestCase):
    """The event loops and the handler pool: from the CPU set, or from -threads;
    the start-up log names the figures."""

    def test_threads_option_sets_loops_and_pool(self):
        cases = [
            ("1", "1 event loop and 4 pool threads for -threads 1", 1 + 4),
            ("3", "4 event loops and 6 pool threads for -threads 3", 4 + 6),
            ("4", "6 event loops and 8 pool threads for -threads 4", 6 + 8),
        ]
        for value, line, threads in cases:
            with self.subTest(value):
                with Server(extra_args=["-threads", value]) as s:
                    text = s.stderr_text()
                    self.assertRegex(text, "(?m)^" + TIMESTAMP + re.escape("Serving with " + line) + "$")
                    self.assertEqual(thread_count(s.proc.pid), threads)

    def test_pinned_to_one_cpu_without_option(self):
        cpu = sorted(os.sched_getaffinity(0))[0]
        with Server(preexec=lambda: os.sched_setaffinity(0, {cpu})) as s:
            text = s.stderr_text()
            self.assertRegex(text, "(?m)^" + TIMESTAMP +
                             re.escape("Serving with 1 event loop and 4 pool threads for 1 usable CPU") + "$")
            self.assertEqual(thread_count(s.proc.pid), 1 + 4)


if __name__ == "__main__":
    unittest.main()
