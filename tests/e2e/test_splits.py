"""Stock splits through the HTTP routes: recording, listing and removing
them, what they do to the positions and the valuation, and their errors."""

import json
import unittest

from dataio_helpers import report, seeded_owner, trade

TOKEN = "t0ken-for-the-split-tests-0123456789"


def split(symbol="AAPL", date="2024-06-10", from_=1, to=10):
    return {"symbol": symbol, "date": date, "from": from_, "to": to}


def shares(owner):
    return {p["Symbol"]: p["Shares"] for p in owner.listed("/positions/list")}


def summary(owner, date, method="average"):
    r = owner.get("/portfolio/summary?method=%s&date=%s" % (method, date))
    assert r.status == 200, r.body
    return {p["Symbol"]: p for p in json.loads(r.body)["Positions"]}


class Splits(unittest.TestCase):
    def test_refusals(self):
        owner = seeded_owner(self)
        cases = [
            ("not json", "{", "invalid json"),
            ("a text for a number", '{"symbol":"AAPL","date":"2024-06-10","from":"1","to":10}', "invalid json"),
            ("no symbol", split(symbol=""), "symbol is required"),
            ("no date", split(date=""), "date is required"),
            ("no date key", {"symbol": "AAPL", "from": 1, "to": 10}, "date is required"),
            ("an unreadable date", split(date="10.06.2024"),
             'date must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, such as 2024-05-01, '
             'not "10.06.2024"'),
            ("no ratio", {"symbol": "AAPL", "date": "2024-06-10"}, "from and to must be positive integers"),
            ("zero", split(from_=0), "from and to must be positive integers"),
            ("negative", split(to=-10), "from and to must be positive integers"),
            ("a fraction", split(to=2.5), "from and to must be positive integers"),
            ("an exponent", split(to=1e1), "from and to must be positive integers"),
            ("the same", split(from_=3, to=3), "from and to must differ"),
            ("in the future", split(date="2999-01-01"), "date cannot be in the future"),
        ]
        for name, body, message in cases:
            with self.subTest(name):
                r = owner.json("POST", "/split/add", body)
                self.assertEqual((r.status, r.text), (400, message + "\n"))
        self.assertEqual(owner.listed("/split/list"), [])
        self.assertEqual(owner.get("/split/list").text, "null\n")
        for path, message in [("/split/99", "split 99 not found"), ("/split/x", 'invalid split id "x"')]:
            with self.subTest(path):
                r = owner.request("DELETE", path)
                self.assertEqual((r.status, r.text), (404 if "99" in path else 400, message + "\n"))

    def test_writes_need_the_owner(self):
        owner = seeded_owner(self, env={"API_TOKEN": TOKEN})
        server = owner.server
        r = server.request("POST", "/split/add", json.dumps(split()), {"Content-Type": "application/json"})
        self.assertEqual((r.status, r.text), (401, "authentication required\n"))
        r = owner.json("POST", "/split/add", split())
        self.assertEqual((r.status, r.text), (201, '{"id":1}\n'))
        r = server.request("DELETE", "/split/1")
        self.assertEqual((r.status, r.text), (401, "authentication required\n"))
        self.assertEqual(len(json.loads(server.get("/split/list").text)), 1)
        r = server.request("DELETE", "/split/1", headers={"Authorization": "Bearer " + TOKEN})
        self.assertEqual(r.status, 200, r.body)

    def test_listed_by_date_and_symbol(self):
        owner = seeded_owner(self)
        for body in (split(date="2024-06-10T09:30:00+02:00"), split("SAP", "2021-01-04", 10, 1),
                     split(date="2020-08-31")):
            self.assertEqual(owner.json("POST", "/split/add", body).status, 201)
        self.assertEqual(owner.listed("/split/list"), [
            {"ID": 3, "Symbol": "AAPL", "Date": "2020-08-31T00:00:00Z", "From": 1, "To": 10},
            {"ID": 2, "Symbol": "SAP", "Date": "2021-01-04T00:00:00Z", "From": 10, "To": 1},
            {"ID": 1, "Symbol": "AAPL", "Date": "2024-06-10T07:30:00Z", "From": 1, "To": 10},
        ])
        self.assertEqual([s["ID"] for s in owner.listed("/split/list?symbol=AAPL")], [3, 1])
        self.assertEqual(owner.listed("/split/list?symbol=NONE"), [])

    def test_forward_split_through_the_routes(self):
        owner = seeded_owner(self)
        for body in (trade("AAPL", 5, 986.60, code="USD", date="2024-01-10T00:00:00Z"),
                     trade("AAPL", 10, 120, code="USD", date="2024-07-01T00:00:00Z"),
                     trade("AAPL", 20, 130, type_=1, code="USD", date="2024-08-01T00:00:00Z")):
            self.assertEqual(owner.json("POST", "/trade/add", body).status, 200)
        self.assertEqual(shares(owner)["AAPL"], -5)
        r = owner.json("POST", "/split/add", split())
        self.assertEqual((r.status, r.text), (201, '{"id":1}\n'))
        self.assertEqual(shares(owner)["AAPL"], 40)
        self.assertIn('"Shares":40}', owner.get("/positions/list").text)
        for day, price in (("2024-05-31", 1000), ("2024-06-30", 100)):
            self.assertEqual(owner.json("POST", "/price/add", {"symbol": "AAPL", "price": price,
                                                         "date": day + "T00:00:00Z"}).status,
                             201)
        # The value runs on across the split: 5 x 1,000 before, 50 x 100 after.
        for day in ("2024-05-31", "2024-06-30"):
            with self.subTest(day):
                self.assertEqual(round(summary(owner, day)["AAPL"]["MarketValue"], 2), 5000.00)
        average = summary(owner, "2024-08-31")["AAPL"]
        self.assertEqual((average["Shares"], round(average["RealizedGain"], 2), round(average["CostBasis"], 2)),
                         (40, 555.67, 4088.67))
        fifo = summary(owner, "2024-08-31", "fifo")["AAPL"]
        self.assertEqual((round(fifo["RealizedGain"], 2), round(fifo["CostBasis"], 2)), (626.80, 4159.80))
        sales = json.loads(owner.get("/portfolio/realized?method=fifo").text)
        self.assertEqual([round(s["HoldingDays"]) for s in sales], [204])

        r = owner.request("DELETE", "/split/1")
        self.assertEqual((r.status, r.text), (200, '{"position_update":true,"success":true}\n'))
        self.assertEqual(shares(owner)["AAPL"], -5)
        r = owner.request("DELETE", "/split/1")
        self.assertEqual((r.status, r.text), (404, "split 1 not found\n"))

    def test_reverse_split_keeps_the_cost(self):
        owner = seeded_owner(self)
        self.assertEqual(owner.json("POST", "/trade/add", trade("AAPL", 3, 10, code="USD")).status, 200)
        self.assertEqual(owner.json("POST", "/split/add", split(date="2024-06-10", from_=10, to=1)).status, 201)
        self.assertEqual(shares(owner)["AAPL"], 0.3)
        self.assertIn('"Shares":0.3}', owner.get("/positions/list").text)
        aapl = summary(owner, "2024-07-01")["AAPL"]
        self.assertEqual((aapl["Shares"], round(aapl["CostBasis"], 2)), (0.3, 30.00))


    def test_import_reads_every_ratio_form_and_the_export_reads_back(self):
        owner = seeded_owner(self)
        file = ("date,type,symbol,shares,price,currency,ratio\n"
                "2024-01-10,buy,AAPL,5,986.60,USD,\n"
                "2024-06-10,split,AAPL,,,,10:1\n"
                "2024-06-11,split,AAPL,,,,10-for-1\n"
                "2024-06-12,split,AAPL,,,,10/1\n"
                "2024-06-13,split,AAPL,,,,1:1000\n")
        r = owner.import_csv(file)
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(report(r)["Imported"], 5)
        self.assertEqual([(s["From"], s["To"]) for s in owner.listed("/split/list")],
                         [(1, 10), (1, 10), (1, 10), (1000, 1)])
        self.assertEqual(shares(owner)["AAPL"], 5)
        # A file of splits alone, with from and to columns and no currency.
        r = owner.import_csv("date,type,symbol,from,to\n2024-07-01,split,SAP,10,1\n")
        self.assertEqual(r.status, 201, r.body)
        csv_text = owner.get("/export/splits.csv").text
        self.assertEqual(csv_text.splitlines()[:2],
                         ["date,type,symbol,from,to", "2024-06-10T00:00:00Z,split,AAPL,1,10"])
        target = seeded_owner(self)
        r = target.import_csv(csv_text)
        self.assertEqual(r.status, 201, r.body)
        strip = lambda splits: [{k: v for k, v in s.items() if k != "ID"} for s in splits]
        self.assertEqual(strip(target.listed("/split/list")), strip(owner.listed("/split/list")))

    def test_import_refuses_a_bad_split_row(self):
        owner = seeded_owner(self)
        head = "date,type,symbol,ratio\n"
        cases = [
            ("no ratio", "2024-06-10,split,AAPL,", "ratio",
             "a split needs its ratio (10:1 for 10 new shares for 1 old) or from and to"),
            ("a word", "2024-06-10,split,AAPL,ten", "ratio",
             'cannot read "ten" as a split ratio (forms: 10:1, 10-for-1, 10/1: new for old)'),
            ("a fraction", "2024-06-10,split,AAPL,1.5:1", "ratio",
             'cannot read "1.5:1" as a split ratio (forms: 10:1, 10-for-1, 10/1: new for old)'),
            ("zero", "2024-06-10,split,AAPL,0:1", "ratio", "from and to must be positive integers"),
            ("the same", "2024-06-10,split,AAPL,2:2", "ratio", "from and to must differ"),
            ("no symbol", "2024-06-10,split,,10:1", "symbol", "symbol is required"),
            ("no date", ",split,AAPL,10:1", "date", "date is required"),
        ]
        for name, row, column, message in cases:
            with self.subTest(name):
                r = owner.import_csv(head + row + "\n")
                self.assertEqual(r.status, 400, r.body)
                self.assertEqual(report(r)["Errors"], [{"Row": 2, "Column": column, "Message": message}])
        self.assertEqual(owner.listed("/split/list"), [])


if __name__ == "__main__":
    unittest.main()
