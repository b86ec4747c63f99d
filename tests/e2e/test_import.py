"""POST /import/trades: the file forms it reads, every row error with its
row and column, warnings, all-or-nothing storing and the position rebuild."""

import json
import unittest

from dataio_helpers import Owner, report, seeded_owner
from harness import Server, ServerTestCase

HEAD = "date,type,symbol,shares,price,currency\n"


class ImportChecks(ServerTestCase):
    """Dry runs and refused files against one seeded server; nothing here
    stores a trade."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.owner = Owner(cls.server)
        cls.owner.seed()

    def assertNothingStored(self):
        self.assertEqual(self.owner.get("/trade/list").text, "null\n")

    def test_file_forms(self):
        cases = [
            ("comma", "date,type,symbol,shares,price,currency,fee\n"
                      "2024-01-02,buy,SAP,10,1234.56,EUR,1.5\n2024-01-03,sell,SAP,4,1300,EUR,0\n"),
            ("semicolon, decimal commas, DD.MM.YYYY, CRLF, BOM", "\ufeffDate;Type;Symbol;Shares;Price;Currency;Fee\r\n"
                      "02.01.2024;Buy;SAP;10;1.234,56;EUR;1,5\r\n03.01.2024;SELL;SAP;4;1 300;EUR;0\r\n"),
            ("tab, aliases, RFC 3339", "Trade Date\tAction\tTicker\tQty\tUnit_Price\tCCY\tCommission\n"
                      "2024-01-02T00:00:00Z\tbuy\tSAP\t10\t1234,56\teur\t1,5\n"
                      "2024-01-03T01:00:00+01:00\tsell\tSAP\t4\t1300\tEUR\t\n"),
            ("blank lines and quoted cells", "date,type,symbol,shares,price,currency,fee\n\n"
                      "\"2024-01-02\",\"buy\",\"SAP\",\"10\",\"1234.56\",\"EUR\",\"1.5\"\n\n"
                      "2024-01-03,sell,SAP,4,1300,EUR,\n"),
        ]
        for name, text in cases:
            with self.subTest(name):
                r = self.owner.import_csv(text, dry_run=True)
                self.assertEqual(r.status, 200, r.body)
                self.assertEqual(r.header("Content-Type"), "application/json")
                got = report(r)
                self.assertEqual(sorted(got.pop("Columns")),
                                 ["currency", "date", "fee", "price", "shares", "symbol", "type"])
                self.assertEqual(got, {"Rows": 2, "Imported": 0, "Errors": None, "Warnings": None,
                                       "Skipped": None, "ToImport": 2, "Summary": "0 to skip, 2 to import"})
        self.assertNothingStored()

    def test_row_errors(self):
        # (name, file, errors as [row, column, message]); warnings aside.
        cases = [
            ("validation of POST /trade/add", HEAD +
             "2024-01-02,buy,,10,1,EUR\n"
             "2024-01-02,buy,SAP,0,1,EUR\n"
             "2024-01-02,buy,SAP,1,0,EUR\n"
             "2024-01-02,buy,SAP,1,1,\n"
             ",buy,SAP,1,1,EUR\n"
             "2099-01-02,buy,SAP,1,1,EUR\n",
             [[2, "symbol", "empty Symbol string"],
              [3, "shares", "shares must be a positive integer"],
              [4, "price", "price must be a positive number"],
              [5, "currency", "currency is required"],
              [6, "date", "date is required"],
              [7, "date", "date cannot be in the future"]]),
            ("product and fee", "Date,Type,Symbol,Shares,Price,Currency,Product,Fee\n"
             "2024-01-02,buy,SAP,1,1,EUR,bond,\n"
             "2024-01-02,buy,SAP,1,1,EUR,gold,\n"
             "2024-01-02,buy,SAP,1,1,EUR,etf,-2\n",
             [[2, "Product", "product must be between 0 and 3"],
              [3, "Product", 'unknown product "gold": use stock, bond, fund, etf, option or 0 to 4'],
              [4, "Fee", "fee must not be negative"]]),
            ("unknown currency and type", HEAD +
             "2024-01-02,buy,SAP,1,1,XYZ\n2024-01-02,short,SAP,1,1,EUR\n",
             [[2, "currency", 'currency with code "XYZ" not found'],
              [3, "type", 'unknown type "short": use buy, sell or dividend']]),
            ("number and date forms", "date;type;symbol;shares;price;currency\n"
             "2024/13/02;buy;SAP;1;1;EUR\n"
             "01/02/24;buy;SAP;1;1;EUR\n"
             "2024-01-02;buy;SAP;1,123456789;1;EUR\n"
             "2024-01-02;buy;SAP;1;1.23.4;EUR\n",
             [[2, "date", 'cannot read "2024/13/02" as a date (forms: YYYY-MM-DD, RFC 3339 date-time, DD.MM.YYYY, '
                          'MM/DD/YYYY, DD/MM/YYYY)'],
              [3, "date", 'cannot read "01/02/24" as a date: write the year with four digits'],
              [4, "shares", "shares has more than 8 decimal places"],
              [5, "price", 'cannot read "1.23.4" as a number (forms: 1234.56, 1.234,56, 1 234,56)']]),
            ("commas that do not group thousands before a point", HEAD + '2024-01-02,buy,SAP,1,"1,234",EUR\n',
             [[2, "price", 'cannot read "1,234" as a number: in a comma-separated file the decimal mark is a '
                           'point, and commas may only group thousands before it (1,234.56)']]),
            ("no currency anywhere", "date,type,symbol,shares,price\n2024-01-02,buy,SAP,1,1\n",
             [[2, "currency", "currency is required"]]),
            ("missing required columns", "symbol,qty,price\nSAP,1,1\n",
             [[1, "date", "missing column date (or tradedate, time, transactiondate, rundate)"],
              [1, "type", "missing column type (or action, activitytype, transaction, activity, transactiontype)"]]),
            ("no header", "", [[1, "", "a header row is required"]]),
            ("rows after a blank line keep their spreadsheet number", HEAD + "2024-01-02,buy,SAP,1,1,EUR\n\n\n"
             "2024-01-02,sell,SAP,0,1,EUR\n", [[5, "shares", "shares must be a positive integer"]]),
        ]
        for name, text, errors in cases:
            with self.subTest(name):
                for dry in (True, False):
                    r = self.owner.import_csv(text, dry_run=dry)
                    self.assertEqual(r.status, 400, r.body)
                    got = report(r)
                    self.assertEqual([[e["Row"], e["Column"], e["Message"]] for e in got["Errors"]], errors)
                    self.assertEqual(got["Imported"], 0)
        self.assertNothingStored()

    def test_warnings(self):
        text = ("date,type,symbol,shares,price,currency,Broker,Notes,tax\n"
                "2024-01-02,buy,NEWCO,1,1,EUR,x,,\n"
                "2024-01-02,buy,NEWCO,1,1,EUR,x,,2\n"
                "2024-01-03,buy,SAP,1,1,EUR,x,,\n")
        r = self.owner.import_csv(text, dry_run=True)
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual(report(r)["Warnings"], [
            {"Row": 1, "Message": 'unknown columns ignored: "Broker", "Notes"'},
            {"Row": 2, "Message": 'no company with symbol "NEWCO" yet: its position appears once the company exists'},
            {"Row": 3, "Message": "tax is not kept for a buy or sell"},
            {"Row": 3, "Message": "same as row 2"},
        ])

    def test_bodies_it_refuses(self):
        big = HEAD + "2024-01-02,buy,SAP,1,1,EUR\n" * (10 * 1024 * 1024 // 27 + 1)
        r = self.owner.import_csv(big)
        self.assertEqual(r.status, 413)
        self.assertEqual(r.text, "the file is larger than the 10 MiB an import takes\n")
        r = self.owner.import_csv('{"rows": []}', content_type="application/json")
        self.assertEqual(r.status, 415)
        self.assertEqual(r.text, 'send the file as text/csv or as the field "file" of multipart/form-data\n')
        r = self.owner.import_csv("--x\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nabc\r\n--x--\r\n",
                                  content_type="multipart/form-data; boundary=x")
        self.assertEqual(r.status, 400)
        self.assertEqual(r.text, 'cannot read the upload: the upload has no part named "file"\n')
        self.assertNothingStored()


def multipart(text, filename="trades.csv"):
    boundary = "----portfolio-test-boundary"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nignored\r\n"
            f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{filename}\"\r\n"
            f"Content-Type: text/csv\r\n\r\n{text}\r\n--{boundary}--\r\n")
    return body, "multipart/form-data; boundary=" + boundary


class ImportStores(unittest.TestCase):
    """Imports that store, each on a fresh server."""

    def test_rows_are_stored_in_file_order_with_one_rebuild(self):
        owner = seeded_owner(self)
        body, ctype = multipart("date;type;symbol;shares;price;currency;amount;tax\n"
                                "2024-01-02;buy;SAP;10;100;EUR;;\n"
                                "2024-03-01;buy;AAPL;5;150,5;USD;;\n"
                                "2024-02-01;sell;SAP;4;120;EUR;;\n"
                                "2024-04-01;dividend;SAP;;;EUR;30;4,5\n")
        r = owner.import_csv(body, content_type=ctype)
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(report(r), {"Rows": 4, "Imported": 4, "Errors": None, "Warnings": None, "Skipped": None,
                                     "ToImport": 4, "Summary": "0 skipped, 4 imported",
                                     "Columns": {"amount": "amount", "currency": "currency", "date": "date",
                                                 "price": "price", "shares": "shares", "symbol": "symbol",
                                                 "tax": "tax", "type": "type"}})
        trades = owner.listed("/trade/list")
        self.assertEqual([(t["Symbol"], t["Type"], t["Shares"], t["Price"], t["Date"]) for t in trades], [
            ("SAP", 0, 10, 100, "2024-01-02T00:00:00Z"),
            ("AAPL", 0, 5, 150.5, "2024-03-01T00:00:00Z"),
            ("SAP", 1, 4, 120, "2024-02-01T00:00:00Z"),
        ])
        self.assertEqual([t["ID"] for t in owner.listed("/trade/records")], [1, 2, 3])
        positions = {p["Symbol"]: (p["Shares"], p["CostBasis"]) for p in owner.listed("/positions/list")}
        self.assertEqual(positions, {"SAP": (6, 600), "AAPL": (5, 752.5)})
        self.assertEqual([t["Fee"] for t in owner.listed("/trade/records")], [0, 0, 0])
        dividends = owner.listed("/dividend/records")
        self.assertEqual([(d["Symbol"], d["Value"], d["TaxAmount"], d["NetValue"], d["PaymentDate"]) for d in dividends],
                         [("SAP", 30, 4.5, 25.5, "2024-04-01T00:00:00Z")])

    def test_fees_are_stored_with_their_trades(self):
        owner = seeded_owner(self)
        text = ("date;type;symbol;shares;price;currency;commission\n"
                "2024-01-02;buy;SAP;10;100;EUR;1,5\n2024-02-01;sell;SAP;4;120;EUR;\n2024-03-01;sell;SAP;2;130;EUR;0,25\n")
        r = owner.import_csv(text)
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual([(t["ID"], t["Fee"]) for t in owner.listed("/trade/records")], [(1, 1.5), (2, 0), (3, 0.25)])
        summary = json.loads(owner.get("/portfolio/summary?method=average&date=2025-01-01T00:00:00Z").body)
        sap = [p for p in summary["Positions"] if p["Symbol"] == "SAP"][0]
        self.assertEqual((sap["Shares"], sap["Fees"]), (4, 1.75))
        # Average cost: (10 x 100 + 1.5) / 10 = 100.15 a share.
        self.assertAlmostEqual(sap["CostBasis"], 400.6, places=9)
        self.assertTrue("2024-01-02T00:00:00Z,buy,SAP,10,100,EUR,1.5,0" in owner.get("/export/trades.csv").text)

    def test_one_bad_row_stores_nothing(self):
        owner = seeded_owner(self)
        text = HEAD + "2024-01-02,buy,SAP,10,100,EUR\n" * 50 + "2024-01-02,buy,SAP,10,x,EUR\n"
        r = owner.import_csv(text)
        self.assertEqual(r.status, 400)
        self.assertEqual(report(r)["Errors"][0]["Row"], 52)
        self.assertEqual(owner.get("/trade/list").text, "null\n")
        self.assertEqual(owner.get("/positions/list").text, "null\n")

    def test_a_file_in_reverse_date_order_gives_the_same_positions(self):
        rows = ["2024-01-02,buy,SAP,10,100,EUR", "2024-02-01,buy,SAP,10,120,EUR", "2024-03-01,sell,SAP,5,150,EUR",
                "2024-03-05,buy,AAPL,4,150,USD", "2024-04-01,sell,AAPL,4,170,USD", "2024-05-01,buy,AAPL,2,160,USD"]
        results = []
        for ordered in (rows, list(reversed(rows))):
            owner = seeded_owner(self)
            r = owner.import_csv(HEAD + "\n".join(ordered) + "\n")
            self.assertEqual(r.status, 201, r.body)
            results.append(sorted(owner.listed("/positions/list"), key=lambda p: p["Symbol"]))
        self.assertEqual(results[0], results[1])
        self.assertEqual({p["Symbol"]: (p["Shares"], p["CostBasis"]) for p in results[0]},
                         {"SAP": (15, 1650), "AAPL": (2, 320)})

    def test_duplicates_and_a_second_import_of_the_same_file(self):
        owner = seeded_owner(self)
        text = HEAD + "2024-01-02,buy,SAP,10,100,EUR\n2024-01-02,buy,SAP,10,100,EUR\n2024-01-03,buy,AAPL,1,150,USD\n"
        first = owner.import_csv(text)
        self.assertEqual(first.status, 201, first.body)
        self.assertEqual(report(first)["Warnings"], [{"Row": 3, "Message": "same as row 2"}])
        self.assertEqual(len(owner.listed("/trade/list")), 3, "two identical rows are two trades")
        # Each of the two equal rows answers to one of the two equal stored trades.
        skipped = [{"Row": 2, "Message": "same as stored trade 1"}, {"Row": 3, "Message": "same as stored trade 2"},
                   {"Row": 4, "Message": "same as stored trade 3"}]
        again = owner.import_csv(text, dry_run=True)
        self.assertEqual(again.status, 200, again.body)
        self.assertEqual(report(again)["Skipped"], skipped)
        self.assertEqual(report(again)["Warnings"], None)
        self.assertEqual((report(again)["ToImport"], report(again)["Summary"]), (0, "3 to skip, 0 to import"))
        self.assertEqual(len(owner.listed("/trade/list")), 3, "a dry run stores nothing")
        stored = owner.import_csv(text)
        self.assertEqual(stored.status, 200, stored.body)
        self.assertEqual((report(stored)["Imported"], report(stored)["Summary"]), (0, "3 skipped, 0 imported"))
        self.assertEqual(len(owner.listed("/trade/list")), 3, "nothing doubled")
        # A third equal row is new; the same instant at another offset is the same trade.
        more = owner.import_csv(text + "2024-01-02,buy,SAP,10,100,EUR\n2024-01-03T02:00:00+02:00,buy,AAPL,1,150,USD\n")
        self.assertEqual(more.status, 201, more.body)
        self.assertEqual(report(more)["Skipped"], skipped)
        self.assertEqual(report(more)["Warnings"], [{"Row": 5, "Message": "same as row 2"},
                                                    {"Row": 6, "Message": "same as row 4"}])
        self.assertEqual(report(more)["Imported"], 2)
        # Kept on request, and then warned.
        kept = owner.request("POST", "/import/trades?duplicates=keep", body=text.encode(),
                             headers={"Content-Type": "text/csv"})
        self.assertEqual(kept.status, 201, kept.body)
        self.assertEqual(report(kept)["Imported"], 3)
        self.assertEqual(report(kept)["Warnings"][0], {"Row": 2, "Message": "same as stored trade 1"})
        self.assertEqual(len(owner.listed("/trade/list")), 8)


if __name__ == "__main__":
    unittest.main()


class OwnerOnly(unittest.TestCase):
    """With an API token set, the import and the edit routes need the owner
    like every other write."""

    def test_writes_need_a_session_or_the_token(self):
        server = Server(env={"API_TOKEN": "t0ken-for-the-import-tests-0123456789"})
        server.start()
        self.addCleanup(server.stop)
        owner = Owner(server)
        owner.seed()
        self.assertEqual(owner.json("POST", "/trade/add", {"symbol": "SAP", "shares": 1, "product": 0, "type": 0,
                                                           "price": 1, "currency_code": "EUR",
                                                           "date": "2024-01-02T00:00:00Z"}).status, 200)
        file = HEAD + "2024-01-03,buy,SAP,1,1,EUR\n"
        for method, path, body, ctype in [("POST", "/import/trades", file, "text/csv"),
                                          ("PUT", "/trade/1", "{}", "application/json"),
                                          ("DELETE", "/trade/1", None, None),
                                          ("PUT", "/dividend/1", "{}", "application/json"),
                                          ("DELETE", "/dividend/1", None, None)]:
            with self.subTest(f"{method} {path}"):
                r = server.request(method, path, body=body, headers={"Content-Type": ctype} if ctype else {})
                self.assertEqual((r.status, r.text), (401, "authentication required\n"))
        r = server.request("POST", "/import/trades", body=file, headers={
            "Content-Type": "text/csv", "Authorization": "Bearer t0ken-for-the-import-tests-0123456789"})
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(owner.import_csv(file).status, 200, "the same row again is skipped")
        self.assertEqual(len(owner.listed("/trade/list")), 2)
