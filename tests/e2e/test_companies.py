"""Company and currency endpoints."""

import json
import unittest

from harness import ServerTestCase

PLAIN = "text/plain; charset=utf-8"


class CompaniesAndCurrencies(ServerTestCase):
    def assertError(self, reply, status, message):
        self.assertEqual((reply.status, reply.text), (status, message + "\n"))
        self.assertEqual(reply.header("Content-Type"), PLAIN)
        self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")

    def assertJson(self, reply, status, body):
        self.assertEqual(reply.status, status, reply.body)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        self.assertEqual(reply.text, body)

    def test_01_empty_lists_are_null(self):
        self.assertJson(self.server.get("/company/list"), 200, "null\n")
        self.assertJson(self.server.get("/currency/list"), 200, "null\n")

    def test_02_currencies(self):
        s = self.server
        ids = []
        for code, name in [("usd", "US dollar"), ("EUR", "Euro"), ("CHF", "Swiss <franc> & co")]:
            r = s.post_json("/currency/add", {"code": code, "name": name})
            self.assertEqual(r.status, 201, r.body)
            self.assertEqual(r.header("Content-Type"), "application/json")
            ids.append(json.loads(r.text)["id"])
            self.assertEqual(r.text, '{"id":%d,"status":"created"}\n' % ids[-1])
        self.assertEqual(ids, [1, 2, 3])
        listed = s.get("/currency/list")
        self.assertJson(listed, 200,
                        '[{"ID":3,"Code":"CHF","Name":"Swiss \\u003cfranc\\u003e \\u0026 co"},'
                        '{"ID":2,"Code":"EUR","Name":"Euro"},{"ID":1,"Code":"usd","Name":"US dollar"}]\n')
        self.assertError(s.post_json("/currency/add", {"code": "EUR", "name": "again"}), 500,
                         "UNIQUE constraint failed: currencies.code")
        self.assertEqual(len(json.loads(s.get("/currency/list").text)), 3)

    def test_03_companies(self):
        s = self.server
        r = s.post_json("/company/add", {"symbol": "A<&>B", "shares_outstanding": 300, "price": 2.5,
                                         "currency_code": "EUR"})
        self.assertJson(r, 201, '{"id":1}\n')
        r = s.post_json("/company/add", {"symbol": "MSFT", "shares_outstanding": 7, "price": 360,
                                         "currency_id": 1, "currency_code": "EUR"})
        self.assertJson(r, 201, '{"id":2}\n')
        self.assertJson(s.get("/company/list"), 200,
                        '[{"ID":1,"Symbol":"A\\u003c\\u0026\\u003eB","SharesOutstanding":300,"Price":2.5,'
                        '"CurrencyID":2,"CurrencyCode":"EUR"},'
                        '{"ID":2,"Symbol":"MSFT","SharesOutstanding":7,"Price":360,'
                        '"CurrencyID":1,"CurrencyCode":"usd"}]\n')

    def test_04_company_failures(self):
        s = self.server
        cases = [
            ("no currency at all", {"symbol": "X1"}, "no currency reference"),
            ("unknown code", {"symbol": "X2", "currency_code": "eur"},
             'could not get currency: currency with code "eur" not found'),
            ("unknown id", {"symbol": "X3", "currency_id": 99}, "failed to insert: FOREIGN KEY constraint failed"),
            ("duplicate symbol", {"symbol": "MSFT", "currency_id": 1},
             "failed to insert: UNIQUE constraint failed: companies.symbol"),
        ]
        before = s.get("/company/list").text
        for name, body, message in cases:
            with self.subTest(name):
                self.assertError(s.post_json("/company/add", body), 500, message)
        self.assertEqual(s.get("/company/list").text, before)

    def test_05_undecodable_bodies(self):
        s = self.server
        cases = [
            ("/company/add", ["", "not json", '{"symbol": 1}', '{"shares_outstanding": 1.5}', "[1]", '{"price": "2"}'],
             "invalid request body"),
            ("/currency/add", ["", "  ", '{"code": 1}', '{"name": ["x"]}', '"EUR"', '{"code": "A"'], "invalid json"),
        ]
        for path, bodies, message in cases:
            for body in bodies:
                with self.subTest(path=path, body=body):
                    self.assertError(s.post_json(path, body), 400, message)

    def test_06_list_routes_are_get_only(self):
        r = self.server.request("POST", "/company/list")
        self.assertEqual(r.header("Content-Type"), "text/html; charset=utf-8")
        head = self.server.request("HEAD", "/currency/list")
        self.assertEqual((head.status, head.header("Content-Type"), head.body), (200, "application/json", b""))


if __name__ == "__main__":
    unittest.main()
