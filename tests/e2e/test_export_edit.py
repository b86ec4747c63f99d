"""CSV exports and their round trip through the import; editing and
removing trades and dividends, with the positions rebuilt each time."""

import csv
import io
import json
import re
import unittest

from dataio_helpers import report, seeded_owner, trade

PLAIN = "text/plain; charset=utf-8"


def positions(owner):
    return {p["Symbol"]: (p["CurrencyCode"], p["Shares"], p["CostBasis"]) for p in owner.listed("/positions/list")}


class Export(unittest.TestCase):
    def test_trades_and_dividends_files(self):
        owner = seeded_owner(self)
        for body in (trade("SAP", 10, 0.1, date="2024-03-15T10:30:00+02:00", fee=1.25),
                     trade("AAPL", 3, 5e-7, code="USD", date="2024-03-16T08:30:00.25Z"),
                     trade("SAP", 2, 123.456, type_=1, date="2024-04-01T00:00:00-05:00")):
            self.assertEqual(owner.json("POST", "/trade/add", body).status, 200)
        div = trade("SAP", 1, 12.5, type_=2, tax_amount=1.875, net_value=10.625, payment_date="2024-06-01T00:00:00Z")
        self.assertEqual(owner.json("POST", "/trade/add", div).status, 200)
        # A symbol that needs quoting.
        self.assertEqual(owner.json("POST", "/trade/add", trade('NOVO, "B"', 1, 2)).status, 200)

        r = owner.get("/export/trades.csv")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.header("Content-Type"), "text/csv; charset=utf-8")
        self.assertRegex(r.header("Content-Disposition"), r'^attachment; filename="trades-\d{8}\.csv"$')
        self.assertEqual(r.text,
                         "date,type,symbol,shares,price,currency,fee,product,account\r\n"
                         "2024-03-15T10:30:00+02:00,buy,SAP,10,0.1,EUR,1.25,0,Main\r\n"
                         "2024-03-16T08:30:00.25Z,buy,AAPL,3,5e-7,USD,0,0,Main\r\n"
                         "2024-04-01T00:00:00-05:00,sell,SAP,2,123.456,EUR,0,0,Main\r\n"
                         '2024-05-01T12:00:00Z,buy,"NOVO, ""B""",1,2,EUR,0,0,Main\r\n')
        r = owner.get("/export/dividends.csv")
        self.assertEqual(r.status, 200)
        self.assertRegex(r.header("Content-Disposition"), r'^attachment; filename="dividends-\d{8}\.csv"$')
        self.assertEqual(r.text,
                         "date,type,symbol,amount,tax,taxrate,net,currency,product,account\r\n"
                         "2024-06-01T00:00:00Z,dividend,SAP,12.5,1.875,0,10.625,EUR,0,Main\r\n")

    def test_round_trip_into_an_empty_database(self):
        source = seeded_owner(self)
        bodies = [trade("SAP", 20, 120, date="2023-03-01T09:00:00+01:00", fee=2.5),
                  trade("AAPL", 10, 150, code="USD", date="2024-01-10T15:30:00-05:00", fee=1),
                  trade("AAPL", 5, 170.25, code="USD", date="2024-02-10T15:30:00Z"),
                  trade("AAPL", 6, 190.1, type_=1, code="USD", date="2024-03-10T15:30:00.5Z", fee=0.75),
                  trade("SAP", 1, 1 / 3, date="2024-04-01T00:00:00Z"),
                  trade("SAP", 1, 4.5, type_=2, tax_amount=0.7, net_value=3.8, payment_date="2024-05-01T00:00:00Z"),
                  trade("AAPL", 1, 2.4, type_=2, code="USD", tax_amount=0.36, net_value=2.04,
                        payment_date="2024-05-15T00:00:00+02:00")]
        for body in bodies:
            self.assertEqual(source.json("POST", "/trade/add", body).status, 200)
        trades_csv = source.get("/export/trades.csv").text
        dividends_csv = source.get("/export/dividends.csv").text

        target = seeded_owner(self)
        for text in (trades_csv, dividends_csv):
            r = target.import_csv(text)
            self.assertEqual(r.status, 201, r.body)
            self.assertEqual(report(r)["Errors"], None)
        self.assertEqual(target.listed("/trade/list"), source.listed("/trade/list"))
        self.assertEqual(target.listed("/positions/list"), source.listed("/positions/list"))
        strip = lambda rows: [{k: v for k, v in d.items() if k != "ID"} for d in rows]
        self.assertEqual(strip(target.listed("/dividend/records")), strip(source.listed("/dividend/records")))
        self.assertEqual(strip(target.listed("/trade/records")), strip(source.listed("/trade/records")))
        self.assertEqual([t["Fee"] for t in target.listed("/trade/records")], [2.5, 1, 0, 0.75, 0])
        # The valuation figures, at one instant so that "now" cannot differ.
        for method in ("average", "fifo"):
            path = f"/portfolio/summary?method={method}&date=2025-01-01T00:00:00Z"
            with self.subTest(path):
                ours, theirs = (json.loads(o.get(path).body) for o in (target, source))
                self.assertEqual(ours, theirs)
                self.assertEqual({p["Symbol"]: p["Fees"] for p in ours["Positions"]}, {"AAPL": 1.75, "SAP": 2.5})
            path = f"/portfolio/realized?method={method}"
            self.assertEqual(json.loads(target.get(path).body), json.loads(source.get(path).body))
        self.assertEqual(target.get("/export/trades.csv").text, trades_csv)
        self.assertEqual(target.get("/export/dividends.csv").text, dividends_csv)


class EditAndDelete(unittest.TestCase):
    def assertError(self, reply, status, message):
        self.assertEqual((reply.status, reply.header("Content-Type"), reply.text), (status, PLAIN, message + "\n"))

    def test_trades(self):
        owner = seeded_owner(self)
        for body in (trade("SAP", 10, 100), trade("SAP", 5, 120), trade("AAPL", 4, 150, code="USD")):
            self.assertEqual(owner.json("POST", "/trade/add", body).status, 200)
        self.assertEqual(positions(owner), {"SAP": ("EUR", 15, 1600), "AAPL": ("USD", 4, 600)})

        r = owner.json("PUT", "/trade/2", trade("SAP", 5, 140, type_=1, date="2024-06-01T00:00:00+02:00"))
        self.assertEqual((r.status, r.text), (200, '{"position_update":true,"success":true}\n'))
        self.assertEqual(positions(owner), {"SAP": ("EUR", 5, 500), "AAPL": ("USD", 4, 600)})
        records = owner.listed("/trade/records")
        self.assertEqual([(t["ID"], t["Type"], t["Price"], t["Date"]) for t in records],
                         [(1, 0, 100, "2024-05-01T12:00:00Z"), (2, 1, 140, "2024-06-01T00:00:00+02:00"),
                          (3, 0, 150, "2024-05-01T12:00:00Z")])

        r = owner.request("DELETE", "/trade/1")
        self.assertEqual((r.status, r.text), (200, '{"position_update":true,"success":true}\n'))
        self.assertEqual(positions(owner), {"SAP": ("EUR", -5, -700), "AAPL": ("USD", 4, 600)})
        r = owner.request("DELETE", "/trade/3")
        self.assertEqual(r.status, 200)
        self.assertEqual([t["ID"] for t in owner.listed("/trade/records")], [2])
        self.assertEqual(positions(owner), {"SAP": ("EUR", -5, -700)})

        # The fee travels in the same body: set, replaced, and gone when left out.
        for fee, stored in ((2.5, 2.5), (0.5, 0.5), (None, 0)):
            body = trade("SAP", 5, 140, type_=1, date="2024-06-01T00:00:00+02:00")
            if fee is not None:
                body["fee"] = fee
            self.assertEqual(owner.json("PUT", "/trade/2", body).status, 200)
            self.assertEqual([t["Fee"] for t in owner.listed("/trade/records") if t["ID"] == 2], [stored])
        # The replies of POST /trade/add, and 404 for an id with no trade.
        cases = [
            ("PUT", "/trade/2", "{", 400, "invalid json"),
            ("PUT", "/trade/2", json.dumps(trade("", 1, 1)), 400, "failed to validate trade: empty Symbol string"),
            ("PUT", "/trade/2", json.dumps(trade("SAP", 0, 1)), 400,
             "failed to validate trade: shares must be a positive integer"),
            ("PUT", "/trade/2", json.dumps(trade("SAP", 1, 1, code="XYZ")), 500,
             'failed to find currency: currency with code "XYZ" not found'),
            ("PUT", "/trade/2", json.dumps(trade("SAP", 1, 1, type_=2)), 400,
             "failed to build trade: trade type is not buy or sell"),
            ("PUT", "/trade/2", json.dumps(trade("SAP", 1, 1, type_=7)), 400, "unknown trade type: 7"),
            ("PUT", "/trade/2", json.dumps(trade("SAP", 1, 1e13)), 400, "price is out of range"),
            ("PUT", "/trade/2", json.dumps(trade("S" * 300, 1, 1)), 400, "symbol is too long"),
            ("PUT", "/trade/2", json.dumps(trade("SAP", 1, 1, fee=-1)), 400, "fee must not be negative"),
            ("PUT", "/trade/2", json.dumps(trade("SAP", 1, 1, fee=1e13)), 400, "fee is out of range"),
            ("PUT", "/trade/9", json.dumps(trade("SAP", 1, 1)), 404, "trade 9 not found"),
            ("PUT", "/trade/1", json.dumps(trade("SAP", 1, 1)), 404, "trade 1 not found"),
            ("DELETE", "/trade/1", None, 404, "trade 1 not found"),
            ("DELETE", "/trade/abc", None, 400, 'invalid trade id "abc"'),
            ("DELETE", "/trade/0", None, 400, 'invalid trade id "0"'),
        ]
        for method, path, body, status, message in cases:
            with self.subTest(f"{method} {path} {body}"):
                self.assertError(owner.json(method, path, body), status, message)
        self.assertEqual([(t["ID"], t["Price"]) for t in owner.listed("/trade/records")], [(2, 140)])
        # Paths beside the id routes keep what they did.
        self.assertEqual(owner.get("/trade/2").status, 200)
        self.assertIn(b"<!DOCTYPE html>", owner.get("/trade/2").body)
        self.assertEqual(owner.get("/trade/list").status, 200)

    def test_dividends(self):
        owner = seeded_owner(self)
        div = trade("SAP", 1, 10, type_=2, tax_amount=1.5, net_value=8.5, payment_date="2024-06-01T00:00:00Z")
        for _ in range(2):
            self.assertEqual(owner.json("POST", "/trade/add", div).status, 200)
        changed = dict(div, price=20, tax_amount=3, net_value=17)
        r = owner.json("PUT", "/dividend/2", changed)
        self.assertEqual((r.status, r.text), (200, '{"success":true}\n'))
        self.assertEqual([(d["ID"], d["Value"], d["NetValue"]) for d in owner.listed("/dividend/records")],
                         [(1, 10, 8.5), (2, 20, 17)])
        r = owner.request("DELETE", "/dividend/1")
        self.assertEqual((r.status, r.text), (200, '{"success":true}\n'))
        self.assertEqual([d["ID"] for d in owner.listed("/dividend/records")], [2])
        self.assertError(owner.request("DELETE", "/dividend/1"), 404, "dividend 1 not found")
        self.assertError(owner.json("PUT", "/dividend/5", changed), 404, "dividend 5 not found")
        self.assertError(owner.json("PUT", "/dividend/2", trade("SAP", 1, 10)), 400,
                         "failed to build dividend: trade type is not a dividend")

    def test_paths_that_routes_name_are_not_ids(self):
        # The fragment routes answer every method alike; a path whose route
        # takes another method gets the dashboard page, as any such request.
        owner = seeded_owner(self)
        self.assertEqual(owner.json("POST", "/trade/add", trade("SAP", 2, 10)).status, 200)
        page = owner.get("/").body
        for method in ("DELETE", "PUT"):
            for path in ("/trade/fragment", "/trade/count"):
                with self.subTest(method=method, path=path):
                    want = owner.get(path)
                    self.assertNotIn(b"<!DOCTYPE html>", want.body)
                    got = owner.request(method, path)
                    self.assertEqual((got.status, got.header("Content-Type"), got.body), (200, PLAIN, want.body))
            for path in ("/trade/list", "/trade/add", "/trade/records", "/dividend/list", "/dividend/records"):
                with self.subTest(method=method, path=path):
                    r = owner.request(method, path)
                    self.assertEqual((r.status, r.header("Content-Type"), r.body),
                                     (200, "text/html; charset=utf-8", page))


if __name__ == "__main__":
    unittest.main()
