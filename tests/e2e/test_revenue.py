"""The revenue entry endpoint under both of its routes and the category
list, checked through replies and the rows left in app.db."""

import json
import os
import sqlite3
import unittest

from harness import Server, ServerTestCase

ENTRY_ROUTES = ["/add/revenue/entry", "/api/v1/revenue/add"]
CATEGORIES = "/company/revenue/categories"
UNIQUE_TEXT = ("insert revenue_entries: UNIQUE constraint failed: revenue_entries.company_id, "
               "revenue_entries.category_id, revenue_entries.period_id")


def query(server, sql, args=()):
    conn = sqlite3.connect(os.path.join(server.dir, "app.db"))
    try:
        return conn.execute(sql, args).fetchall()
    finally:
        conn.close()


def seed(server, symbol):
    """A currency (the first call per server) and a company; returns (currency id, company id)."""
    rows = query(server, "SELECT id FROM currencies WHERE code = 'USD'")
    if rows:
        currency = rows[0][0]
    else:
        r = server.post_json("/currency/add", {"code": "USD", "name": "US Dollar"})
        assert r.status == 201, r.body
        currency = json.loads(r.body)["id"]
    r = server.post_json("/company/add", {"symbol": symbol, "shares_outstanding": 100, "price": 2.5,
                                          "currency_id": currency})
    assert r.status == 201, r.body
    return currency, json.loads(r.body)["id"]


def stored_tables(server):
    """Every row the revenue store writes, ids included."""
    return {
        "periods": query(server, "SELECT * FROM periods ORDER BY id"),
        "category": query(server, "SELECT * FROM category ORDER BY id"),
        "revenue_entries": query(server, "SELECT * FROM revenue_entries ORDER BY id"),
    }


class RevenueCase(ServerTestCase):
    def assertCors(self, r):
        self.assertEqual(r.header_all("Access-Control-Allow-Origin"), ["http://localhost:8081"])

    def assertCreated(self, r, body):
        self.assertEqual((r.status, r.body), (201, body))
        self.assertEqual(r.header("Content-Type"), "application/json")
        self.assertCors(r)

    def assertFailure(self, r, status, message):
        self.assertEqual(r.text, message + "\n")
        self.assertPlainError(r, status)

    def assertPlainError(self, r, status):
        self.assertEqual(r.status, status)
        self.assertEqual(r.header_all("Content-Type"), ["text/plain; charset=utf-8"])
        self.assertEqual(r.header("X-Content-Type-Options"), "nosniff")
        self.assertCors(r)

    def entry(self, **fields):
        body = {"company_id": self.company, "currency_id": self.currency, "period_type": "Q",
                "year": 2024, "index": 1, "category": "Services", "value": 10.5}
        body.update(fields)
        return {k: v for k, v in body.items() if v is not None}

    def entry_period(self, company, category):
        """(type, year, idx, start, end) of every stored entry of the company's category."""
        return query(self.server,
                     "SELECT p.type, p.year, p.idx, p.start_date, p.end_date FROM revenue_entries e "
                     "JOIN category c ON c.id = e.category_id JOIN periods p ON p.id = e.period_id "
                     "WHERE c.company_id = ? AND c.name = ?", (company, category))


class BothRoutes(unittest.TestCase):
    def test_each_route_stores_the_same_rows(self):
        stored = {}
        for route in ENTRY_ROUTES:
            with self.subTest(route=route), Server() as server:
                currency, company = seed(server, "ACME")
                r = server.post_json(route, {"company_id": company, "currency_id": currency,
                                             "period_type": "H", "year": 2024, "index": 2,
                                             "category": "Services", "value": 1234.5})
                self.assertEqual((r.status, r.body), (201, b'{"status":"created"}\n'))
                self.assertEqual(r.header("Content-Type"), "application/json")
                self.assertEqual(r.header_all("Access-Control-Allow-Origin"), ["http://localhost:8081"])
                tables = stored_tables(server)
                ((period_id, *period),) = tables["periods"]
                self.assertEqual(period, ["H", 2024, 2, "2024-07-01", "2024-12-31"])
                ((category_id, *category),) = tables["category"]
                self.assertEqual(category, [company, None, "Services"])
                ((_, *row),) = tables["revenue_entries"]
                self.assertEqual(row, [company, currency, category_id, period_id, 1234.5])
                stored[route] = tables
        self.assertEqual(stored[ENTRY_ROUTES[0]], stored[ENTRY_ROUTES[1]])


class RevenueEntry(RevenueCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.currency, cls.company = seed(cls.server, "ACME")

    def test_period_type_must_be_exactly_H_Q_or_Y(self):
        for route in ENTRY_ROUTES:
            for kind in ["q", "QQ", None, "", "h", "y", "X", " Q", "Q "]:
                with self.subTest(route=route, period_type=kind):
                    r = self.server.post_json(route, self.entry(period_type=kind, year=1901,
                                                                category="Rejected"))
                    self.assertFailure(r, 400, "invalid period_type")
        self.assertEqual(query(self.server, "SELECT * FROM periods WHERE year = 1901"), [])
        self.assertEqual(query(self.server, "SELECT * FROM category WHERE name = 'Rejected'"), [])

    def test_stored_period_follows_type_year_and_index(self):
        cases = [
            # (period_type, year, index) -> (type, year, idx, start, end)
            (("Q", 2024, 1), ("Q", 2024, 1, "2024-01-01", "2024-03-31")),
            (("Q", 2024, 4), ("Q", 2024, 4, "2024-10-01", "2024-12-31")),
            (("Q", 2024, 5), ("Q", 2024, 5, "2023-12-01", "2023-12-31")),
            (("H", 2024, 1), ("H", 2024, 1, "2024-01-01", "2024-06-30")),
            (("H", 2024, 7), ("H", 2024, 2, "2024-07-01", "2024-12-31")),
            (("Y", 2024, 1), ("Y", 2024, 1, "2024-01-01", "2024-12-31")),
            (("Y", 2025, 3), ("Y", 2025, 1, "2025-01-01", "2025-12-31")),
            (("Y", 2026, -8), ("Y", 2026, 1, "2026-01-01", "2026-12-31")),
            (("Y", 999, 0), ("Y", 999, 1, "0999-01-01", "0999-12-31")),
        ]
        for n, ((kind, year, index), want) in enumerate(cases):
            name = f"Period case {n}"
            with self.subTest(period_type=kind, year=year, index=index):
                r = self.server.post_json(ENTRY_ROUTES[n % 2],
                                          self.entry(period_type=kind, year=year, index=index, category=name))
                self.assertCreated(r, b'{"status":"created"}\n')
                self.assertEqual(self.entry_period(self.company, name), [want])

    def test_second_entry_for_same_category_and_period_is_refused(self):
        first = self.entry(period_type="Q", year=2030, index=2, category="Licences", value=7)
        self.assertCreated(self.server.post_json(ENTRY_ROUTES[0], first), b'{"status":"created"}\n')
        for route in ENTRY_ROUTES:
            with self.subTest(route=route):
                r = self.server.post_json(route, dict(first, value=99))
                self.assertFailure(r, 500, UNIQUE_TEXT)
        values = query(self.server, "SELECT e.value FROM revenue_entries e JOIN category c "
                                    "ON c.id = e.category_id WHERE c.name = 'Licences'")
        self.assertEqual(values, [(7.0,)])
        # Another quarter of the same year is a new entry under the same category.
        r = self.server.post_json(ENTRY_ROUTES[1], dict(first, index=3))
        self.assertCreated(r, b'{"status":"created"}\n')
        self.assertEqual(len(query(self.server, "SELECT id FROM category WHERE name = 'Licences'")), 1)

    def test_unknown_company_fails_after_storing_the_period(self):
        r = self.server.post_json(ENTRY_ROUTES[1], self.entry(company_id=9999, period_type="Q", year=1950,
                                                              index=3, category="Orphan"))
        self.assertFailure(r, 500, "company 9999 not found")
        self.assertEqual(query(self.server, "SELECT type, idx FROM periods WHERE year = 1950"), [("Q", 3)])
        self.assertEqual(query(self.server, "SELECT * FROM category WHERE name = 'Orphan'"), [])
        self.assertEqual(query(self.server, "SELECT * FROM revenue_entries WHERE company_id = 9999"), [])

    def test_unknown_currency_fails_before_anything_is_stored(self):
        r = self.server.post_json(ENTRY_ROUTES[0], self.entry(currency_id=8888, period_type="H", year=1960,
                                                              index=1, category="NoMoney"))
        self.assertPlainError(r, 500)
        self.assertRegex(r.text, r"\A[^\n]*\b8888\b[^\n]*not found\n\Z")
        self.assertEqual(query(self.server, "SELECT * FROM periods WHERE year = 1960"), [])
        self.assertEqual(query(self.server, "SELECT * FROM category WHERE name = 'NoMoney'"), [])

    def test_undecodable_body(self):
        for route in ENTRY_ROUTES:
            for body in ["not json", "", "[1]", '{"company_id": "1"}', '{"year": 2024.5}', '{"value": 1']:
                with self.subTest(route=route, body=body):
                    self.assertFailure(self.server.post_json(route, body), 400, "invalid json")


class CompanyCategories(RevenueCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.currency, cls.company = seed(cls.server, "SRV")
        _, cls.bare_company = seed(cls.server, "BARE")

    def categories(self, body, path=CATEGORIES):
        return self.server.request("GET", path, body=body)

    def test_body_is_required(self):
        for path, body in [(CATEGORIES, None), (CATEGORIES, ""), (CATEGORIES + "?company_id=1", None),
                           (CATEGORIES, "company_id=1"), (CATEGORIES, '{"company_id": 1.0}')]:
            with self.subTest(path=path, body=body):
                self.assertFailure(self.categories(body, path), 400, "invalid json")

    def test_lists_the_company_category_names(self):
        r = self.server.post_json(ENTRY_ROUTES[0], self.entry(category="Services"))
        self.assertCreated(r, b'{"status":"created"}\n')
        cases = [
            (self.company, b'{"list":["Services"]}\n'),
            (self.bare_company, b'{"list":null}\n'),
            (424242, b'{"list":null}\n'),
        ]
        for company, want in cases:
            with self.subTest(company=company):
                self.assertCreated(self.categories(json.dumps({"company_id": company})), want)


class CategoryStoreFailure(RevenueCase):
    def test_store_failure_is_a_400_with_the_store_text(self):
        conn = sqlite3.connect(os.path.join(self.server.dir, "app.db"))
        conn.execute("DROP TABLE category")
        conn.commit()
        conn.close()
        r = self.server.request("GET", CATEGORIES, body='{"company_id": 1}')
        self.assertFailure(r, 400, "Could not find categories by that id:no such table: category")


if __name__ == "__main__":
    unittest.main()
