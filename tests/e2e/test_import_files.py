"""The worked broker files of tests/fixtures/import through POST
/import/trades: a German file through a saved profile, a US-style file
(and the same file again), a file whose dates could be either way round,
a Latin-1 file; and the profile routes."""

import json
import os
import unittest
from urllib.parse import quote

from dataio_helpers import report, seeded_owner

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "import")

GERMAN_MAPPING = {
    "columns": {"date": "Datum", "type": "Typ", "symbol": "Wertpapier", "shares": "Anzahl", "price": "Kurs",
                "currency": "Währung", "fee": "Gebühr", "amount": "Betrag"},
    "types": {"Kauf": "buy", "Verkauf": "sell", "Dividende": "dividend"},
    "date_order": "DMY",
    "decimal": ",",
}


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def post(owner, body, query=""):
    return owner.request("POST", "/import/trades" + query, body=body, headers={"Content-Type": "text/csv"})


class BrokerFiles(unittest.TestCase):

    def test_us_style_file_and_the_same_file_again(self):
        owner = seeded_owner(self)
        body = fixture("us-broker.csv")
        r = post(owner, body)
        self.assertEqual(r.status, 201, r.body)
        got = report(r)
        self.assertEqual((got["Rows"], got["Imported"], got["Errors"], got["Warnings"], got["Summary"]),
                         (5, 5, None, [{"Row": 1, "Message": 'unknown column ignored: "Description"'}],
                          "0 skipped, 5 imported"))
        trades = owner.listed("/trade/records")
        self.assertEqual([(t["Type"], t["Shares"], t["Price"], t["Fee"], t["CurrencyCode"], t["Date"]) for t in trades], [
            (0, 10, 150, 1, "USD", "2025-01-13T00:00:00Z"),
            (0, 0.05, 160, 0, "USD", "2025-03-17T00:00:00Z"),  # the reinvested dividend's buy
            (1, 4, 170, 1, "USD", "2025-04-15T00:00:00Z"),    # "Sold" with -4
        ])
        dividends = owner.listed("/dividend/records")
        self.assertEqual([(d["Symbol"], d["Value"], d["TaxAmount"], d["NetValue"], d["PaymentDate"])
                          for d in dividends], [
            ("AAPL", 12, 3.6, 8.4, "2025-02-14T00:00:00Z"),  # Qualified Dividend with its NRA Tax Adj
            ("AAPL", 8, 0, 8, "2025-03-17T00:00:00Z"),
        ])
        self.assertAlmostEqual(dividends[0]["TaxRate"], 0.3, places=12)
        figures = {path: owner.get(path).body for path in
                   ("/positions/list", "/trade/list", "/dividend/records",
                    "/portfolio/summary?method=fifo&date=2026-01-01T00:00:00Z")}
        self.assertEqual({p["Symbol"]: p["Shares"] for p in owner.listed("/positions/list")}, {"AAPL": 6.05})

        check = post(owner, body, "?dry_run=1")
        self.assertEqual(check.status, 200, check.body)
        self.assertEqual(report(check)["Summary"], "5 to skip, 0 to import")
        again = post(owner, body)
        self.assertEqual(again.status, 200, again.body)
        self.assertEqual(report(again)["Skipped"], [
            {"Row": 2, "Message": "same as stored trade 1"},
            {"Row": 3, "Message": "same as stored dividend 1"},
            {"Row": 5, "Message": "same as stored dividend 2"},
            {"Row": 5, "Message": "same as stored trade 2"},
            {"Row": 6, "Message": "same as stored trade 3"},
        ])
        self.assertEqual((report(again)["Imported"], report(again)["Summary"]), (0, "5 skipped, 0 imported"))
        for path, before in figures.items():
            self.assertEqual(owner.get(path).body, before, path)

    def test_ambiguous_dates_are_one_error_until_the_order_is_chosen(self):
        owner = seeded_owner(self)
        body = fixture("ambiguous-dates.csv")
        r = post(owner, body, "?dry_run=1")
        self.assertEqual(r.status, 400, r.body)
        self.assertEqual(report(r)["Errors"], [
            {"Row": 2, "Column": "date",
             "Message": "dates like 01/02/2024 could be day or month first: choose the date order"}])
        for order, first in (("DMY", "2025-02-01T00:00:00Z"), ("MDY", "2025-01-02T00:00:00Z")):
            with self.subTest(order):
                mapping = quote(json.dumps({"date_order": order}))
                r = post(owner, body, f"?dry_run=1&mapping={mapping}")
                self.assertEqual(r.status, 200, r.body)
        r = post(owner, body, "?mapping=" + quote('{"date_order":"DMY"}'))
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(owner.listed("/trade/list")[0]["Date"], "2025-02-01T00:00:00Z")

    def test_latin1_file_reads_its_names(self):
        owner = seeded_owner(self)
        owner.json("POST", "/currency/add", {"code": "CHF", "name": "Swiss Franc"})
        mapping = {"columns": {"date": "Datum", "type": "Typ", "shares": "Anzahl", "price": "Kurs",
                               "currency": "Währung"}, "types": {"Kauf": "buy"}}
        r = post(owner, fixture("latin1.csv"), "?mapping=" + quote(json.dumps(mapping)))
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(report(r)["Warnings"][:2], [
            {"Row": 1, "Message": "the file is not UTF-8 text; it was read as Latin-1"},
            {"Row": 1, "Message": 'unknown column ignored: "Name"'}])
        self.assertEqual([(t["Symbol"], t["CurrencyCode"], t["Price"]) for t in owner.listed("/trade/list")],
                         [("NESN", "CHF", 95.1), ("SAP", "EUR", 120)])


class Profiles(unittest.TestCase):

    def test_save_list_use_and_delete(self):
        owner = seeded_owner(self)
        header = ["Datum", "Typ", "Wertpapier", "Anzahl", "Kurs", "Währung", "Gebühr", "Betrag"]
        r = owner.json("POST", "/import/profiles", {"name": "Hausbank", "mapping": GERMAN_MAPPING, "header": header})
        self.assertEqual((r.status, json.loads(r.body)), (201, {"id": 1}))
        listed = owner.listed("/import/profiles")
        self.assertEqual(listed, [{"ID": 1, "Name": "Hausbank", "Header": header, "Mapping": GERMAN_MAPPING}])

        refused = [
            ({"name": "Hausbank", "mapping": {}}, 409, 'a profile named "Hausbank" exists'),
            ({"name": " ", "mapping": {}}, 400, "name is required"),
            ({"name": "x"}, 400, "mapping is required"),
            ({"name": "x", "mapping": {"columns": {"kurs": "Kurs"}}}, 400,
             'unknown field "kurs" in the mapping\'s columns: use date, type, symbol, shares, price, currency, '
             'fee, tax, amount, product, net, taxrate, ratio, from, to, account or note'),
            ({"name": "x", "mapping": {"types": {"Kauf": "keep"}}}, 400,
             'unknown type "keep" for "Kauf" in the mapping: use buy, sell, dividend, reinvest dividend, tax, split, deposit, '
             'withdrawal or interest'),
            ({"name": "x", "mapping": {"date_order": "DDMM"}}, 400, 'unknown date_order "DDMM": use DMY, MDY or YMD'),
            ({"name": "x", "mapping": {"decimal": ";"}}, 400, 'unknown decimal ";": use "," or "."'),
            ({"name": "x", "mapping": {}, "header": "Datum;Typ"}, 400, "header must be a list of column names"),
        ]
        for body, status, text in refused:
            with self.subTest(text):
                r = owner.json("POST", "/import/profiles", body)
                self.assertEqual((r.status, r.text), (status, text + "\n"))
        self.assertEqual(owner.json("POST", "/import/profiles", "[1]").status, 400)

        # The German file through the saved profile.
        body = fixture("german-broker.csv")
        without = post(owner, body, "?dry_run=1")
        self.assertEqual(without.status, 400, "without the profile the columns are unknown")
        r = post(owner, body, "?profile=1")
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(report(r)["Warnings"], None)
        self.assertEqual([(t["Type"], t["Shares"], t["Price"], t["Fee"], t["Date"]) for t in owner.listed("/trade/records")], [
            (0, 10, 120.5, 4.9, "2025-01-02T00:00:00Z"), (1, 4, 135, 4.9, "2025-03-15T00:00:00Z")])
        self.assertEqual([(d["Value"], d["PaymentDate"]) for d in owner.listed("/dividend/records")],
                         [(22, "2025-05-02T00:00:00Z")])
        self.assertEqual(post(owner, body, "?profile=1").status, 200, "the second time every row is skipped")

        self.assertEqual(post(owner, body, "?profile=9").status, 404)
        self.assertEqual(post(owner, body, "?profile=x").status, 400)
        r = owner.request("DELETE", "/import/profiles/1")
        self.assertEqual((r.status, json.loads(r.body)), (200, {"success": True}))
        r = owner.request("DELETE", "/import/profiles/1")
        self.assertEqual((r.status, r.text), (404, "import profile 1 not found\n"))
        self.assertEqual(owner.get("/import/profiles").text, "null\n")

    def test_a_mapping_in_the_upload_wins_over_column_names(self):
        owner = seeded_owner(self)
        text = "date,type,symbol,shares,price,currency,Kurs\n2025-01-02,buy,SAP,1,999,EUR,100\n"
        mapping = json.dumps({"columns": {"price": "Kurs"}})
        boundary = "b0undary"
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"mapping\"\r\n\r\n{mapping}\r\n"
                f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t.csv\"\r\n\r\n{text}\r\n"
                f"--{boundary}--\r\n")
        r = owner.request("POST", "/import/trades", body=body,
                          headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(report(r)["Warnings"], [{"Row": 1, "Message": 'unknown column ignored: "price"'}])
        self.assertEqual(report(r)["Columns"]["price"], "Kurs")
        self.assertEqual(owner.listed("/trade/list")[0]["Price"], 100)
        bad = post(owner, text, "?mapping=" + quote("{not json"))
        self.assertEqual(bad.status, 400)
        self.assertTrue(bad.text.startswith("cannot read the mapping as JSON: "), bad.text)


if __name__ == "__main__":
    unittest.main()
