"""Another process holds the database file locked: requests that need the
database wait for it (on the handler pool), while pages, stylesheets,
OPTIONS and the session guard on the same event loop are answered at once."""

import os
import sqlite3
import threading
import time
import unittest

from harness import Server


class LockedDatabase(unittest.TestCase):
    def test_requests_without_database_are_not_held_up(self):
        # One event loop: every connection shares it, so a handler that
        # waited for the lock there would hold up all the others.
        with Server(extra_args=["-threads", "1"]) as s:
            # The database routes are quick while nothing holds the lock, so
            # the server has learnt to run them on the loop itself.
            for _ in range(20):
                for path in ("/positions/fragment", "/health", "/trade/count"):
                    self.assertIn(s.get(path).status, (200,), path)

            holder = sqlite3.connect(os.path.join(s.dir, "app.db"), isolation_level=None, timeout=10,
                                 check_same_thread=False)
            holder.execute("BEGIN EXCLUSIVE")
            released = threading.Event()

            def release_later():
                time.sleep(4)
                released.set()
                holder.execute("COMMIT")

            waiting = {}

            def db_request(path):
                waiting[path] = s.get(path)

            releaser = threading.Thread(target=release_later)
            releaser.start()
            blocked = [threading.Thread(target=db_request, args=(p,))
                       for p in ("/positions/fragment", "/health", "/trade/count")]
            try:
                for t in blocked:
                    t.start()
                time.sleep(0.3)  # the database requests are under way first
                quick = [
                    ("GET", "/", 200, "<!DOCTYPE html"),
                    ("GET", "/styles/main", 200, None),
                    ("GET", "/styles/login", 200, None),
                    ("GET", "/login", 200, None),
                    ("OPTIONS", "/trade/add", 204, None),
                    ("GET", "/admin", 303, None),  # the session guard sends it to the login
                ]
                for method, path, status, start in quick:
                    with self.subTest(method=method, path=path):
                        r = s.request(method, path)
                        self.assertFalse(released.is_set(),
                                         f"{method} {path} was answered only after the lock went")
                        self.assertEqual(r.status, status)
                        if start:
                            self.assertTrue(r.text.startswith(start), r.text[:100])
                # The database requests are still waiting for the lock.
                self.assertEqual(waiting, {})
            finally:
                for t in blocked:
                    t.join(timeout=30)
                releaser.join(timeout=30)
                holder.close()
            # Once the lock goes they are answered from the database, and
            # each request was logged once.
            self.assertEqual(waiting["/positions/fragment"].status, 200)
            self.assertIn("no positions", waiting["/positions/fragment"].text)
            self.assertEqual(waiting["/health"].status, 200)
            self.assertEqual(waiting["/trade/count"].text, "0 trades")
            log = s.stderr_text()
            for path in ("/positions/fragment", "/health", "/trade/count"):
                self.assertEqual(log.count(f"Incoming request: GET {path} from \n"), 21, path)


if __name__ == "__main__":
    unittest.main()
