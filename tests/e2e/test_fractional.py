"""Fractional share counts, exact to 8 decimal places, through every way in
and out: the trade endpoints, the lists, the fragments, export and import."""

import json
import unittest

from dataio_helpers import report, seeded_owner, trade


def positions(owner):
    return {p["Symbol"]: p["Shares"] for p in owner.listed("/positions/list")}


class Fractional(unittest.TestCase):
    def test_number_forms_and_refusals(self):
        owner = seeded_owner(self)
        cases = [
            ("a fraction", "2.5", 200, None),
            ("an exponent", "1e3", 200, None),
            ("a whole number with a point", "1.0", 200, None),
            ("eight places", "0.33333333", 200, None),
            ("nine places", "0.123456789", 400, "shares has more than 8 decimal places"),
            ("below the eighth place", "25e-9", 400, "shares has more than 8 decimal places"),
            ("more digits than a stored REAL keeps", "518986403.01996188", 400,
             "shares has too many digits to store exactly"),
            ("zero", "0.0", 400, "failed to validate trade: shares must be a positive integer"),
            ("negative", "-1.5", 400, "failed to validate trade: shares must be a positive integer"),
            ("a text", '"2.5"', 400, "invalid json"),
        ]
        for name, shares, status, message in cases:
            with self.subTest(name):
                body = json.dumps(trade("SAP", 1, 10)).replace('"shares": 1', '"shares": ' + shares)
                r = owner.request("POST", "/trade/add", body, {"Content-Type": "application/json"})
                self.assertEqual(r.status, status, r.text)
                if message:
                    self.assertEqual(r.text, message + "\n")
        listed = [t["Shares"] for t in owner.listed("/trade/list")]
        self.assertEqual(listed, [2.5, 1000, 1, 0.33333333])
        raw = owner.get("/trade/list").text
        self.assertIn('"Shares":2.5,', raw)
        self.assertIn('"Shares":1000,', raw)
        self.assertIn('"Shares":1,', raw)
        self.assertIn('"Shares":0.33333333,', raw)
        self.assertEqual(positions(owner), {"SAP": 1003.83333333})
        self.assertIn('"Shares":1003.83333333', owner.get("/positions/list").text)

    def test_sold_down_to_exactly_zero(self):
        owner = seeded_owner(self)
        self.assertEqual(owner.json("POST", "/trade/add", trade("SAP", 1, 90)).status, 200)
        for shares in (0.33333333, 0.33333333, 0.33333334):
            self.assertEqual(owner.json("POST", "/trade/add", trade("SAP", shares, 99, type_=1)).status, 200)
        self.assertIn('"CostBasis":0,"Shares":0}', owner.get("/positions/list").text)
        self.assertEqual(positions(owner), {"SAP": 0})
        summary = json.loads(owner.get("/portfolio/summary").text)
        sap = [p for p in summary["Positions"] if p["Symbol"] == "SAP"][0]
        self.assertEqual(sap["Shares"], 0)
        self.assertAlmostEqual(sap["RealizedGain"], 9.00, places=9)

    def test_edit_export_and_import_keep_the_fraction(self):
        source = seeded_owner(self)
        self.assertEqual(source.json("POST", "/trade/add", trade("SAP", 1.920849, 100)).status, 200)
        self.assertEqual(source.json("POST", "/trade/add", trade("AAPL", 3, 150, code="USD")).status, 200)
        ids = [t["ID"] for t in source.listed("/trade/records")]
        r = source.json("PUT", "/trade/%d" % ids[1], trade("AAPL", 2.75, 150, code="USD"))
        self.assertEqual(r.status, 200, r.text)
        self.assertEqual(source.json("PUT", "/trade/%d" % ids[1], trade("AAPL", 2.123456789, 1, code="USD")).text,
                         "shares has more than 8 decimal places\n")
        csv_text = source.get("/export/trades.csv").text
        self.assertIn(",buy,SAP,1.920849,100,EUR,", csv_text)
        self.assertIn(",buy,AAPL,2.75,150,USD,", csv_text)
        target = seeded_owner(self)
        r = target.import_csv(csv_text)
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(target.listed("/trade/list"), source.listed("/trade/list"))
        self.assertEqual(positions(target), {"SAP": 1.920849, "AAPL": 2.75})
        # A count its stored form would not hold exactly is a row error.
        r = target.import_csv("date,type,symbol,shares,price,currency\n2024-01-02,buy,SAP,518986403.01996188,1,EUR\n")
        self.assertEqual((r.status, report(r)["Errors"]),
                         (400, [{"Row": 2, "Column": "shares", "Message": "shares has too many digits to store exactly"}]))
        # A semicolon file with a decimal comma reads the same quantity.
        r = target.import_csv("date;type;symbol;shares;price;currency\n2024-01-02;buy;SAP;1,5;1;EUR\n")
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(positions(target)["SAP"], 3.420849)
        # The fragments show the two decimals of the design.
        self.assertIn("<td>3.42</td>", target.get("/positions/fragment").text)
        self.assertIn("<td>1.50</td>", target.get("/trade/fragment").text)


if __name__ == "__main__":
    unittest.main()
