"""Price and rate history as files: POST /import/prices and /import/rates
in their forms, all or nothing, replacing what is stored at the same
instant, and the exports reading back as they were written."""

import json
import unittest

from dataio_helpers import Owner, report, seeded_owner
from harness import Server

CURRENCIES = (("EUR", "Euro"), ("USD", "US Dollar"), ("GBP", "Pound"), ("JPY", "Yen"), ("CHF", "Franc"))
REFERENCE_CSV = "Date,USD,JPY,BGN,GBP,CHF,\n2024-06-03,1.0842,169.48,1.9558,0.8520,0.9765,\n"
REFERENCE_XML = """<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
  <gesmes:subject>Reference rates</gesmes:subject>
  <gesmes:Sender><gesmes:name>European Central Bank</gesmes:name></gesmes:Sender>
  <Cube>
    <Cube time="2024-06-03">
      <Cube currency="USD" rate="1.0842"/>
      <Cube currency="JPY" rate="169.48"/>
      <Cube currency="BGN" rate="1.9558"/>
      <Cube currency="GBP" rate="0.8520"/>
      <Cube currency="CHF" rate="0.9765"/>
    </Cube>
  </Cube>
</gesmes:Envelope>
"""
QUOTES = ("Date,Open,High,Low,Close,Adj Close,Volume\n"
          "2024-06-03,178,182,177,180.5,175.25,120000\n"
          "2024-06-04,180,183,179,181.25,176,98000\n")


def post_file(owner, path, text, content_type="text/csv"):
    return owner.request("POST", path, body=text.encode("utf-8"), headers={"Content-Type": content_type})


def market_owner(test, **options):
    server = Server(**options)
    server.start()
    test.addCleanup(server.stop)
    owner = Owner(server)
    owner.seed(currencies=CURRENCIES)
    return owner


def dated(owner, path, key):
    return {(x[key], x["Date"]): x["Price" if key == "Symbol" else "Rate"] for x in owner.listed(path)}


class PriceFiles(unittest.TestCase):

    def test_quote_download_imports_as_it_is_and_replaces_the_same_instant(self):
        owner = seeded_owner(self)
        r = post_file(owner, "/import/prices?symbol=SAP&dry_run=1", QUOTES)
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual(report(r), {"Rows": 2, "Imported": 0, "Errors": None, "Warnings": [
            {"Row": 1, "Message": 'column "Adj Close" is ignored: the close as quoted is used'}]})
        before = dated(owner, "/price/list?symbol=SAP", "Symbol")
        r = post_file(owner, "/import/prices?symbol=SAP", QUOTES)
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(report(r)["Imported"], 2)
        prices = dated(owner, "/price/list?symbol=SAP", "Symbol")
        self.assertEqual(prices[("SAP", "2024-06-03T00:00:00Z")], 180.5)
        self.assertEqual(len(prices), len(before) + 2)

        # The same instant written another way replaces the stored price.
        r = post_file(owner, "/import/prices", "date;symbol;close\n2024-06-03T02:00:00+02:00;SAP;1.179,75\n")
        self.assertEqual(r.status, 201, r.body)
        prices = dated(owner, "/price/list?symbol=SAP", "Symbol")
        self.assertEqual(len(prices), len(before) + 2)
        self.assertEqual(prices[("SAP", "2024-06-03T00:00:00Z")], 1179.75)

    def test_a_file_with_an_error_stores_nothing(self):
        owner = seeded_owner(self)
        before = owner.listed("/price/list")
        r = post_file(owner, "/import/prices", "date,symbol,close\n2024-06-03,SAP,180\n2024-06-04,NOPE,1\n"
                                               "2024-06-05,SAP,-1\n")
        self.assertEqual(r.status, 400, r.body)
        self.assertEqual(report(r)["Errors"], [
            {"Row": 3, "Column": "symbol", "Message": 'company with symbol "NOPE" not found'},
            {"Row": 4, "Column": "close", "Message": "price must be a positive number"}])
        self.assertEqual(owner.listed("/price/list"), before)
        r = post_file(owner, "/import/prices", "date,close\n2024-06-03,1\n")
        self.assertEqual(report(r)["Errors"], [{"Row": 1, "Column": "symbol", "Message":
            "missing column symbol (or ticker): name the symbol of the file with ?symbol=S"}])

    def test_latest_price_follows_into_the_company(self):
        owner = seeded_owner(self)
        r = post_file(owner, "/import/prices", "date,symbol,close\n2099-01-02,AAPL,250\n2099-01-01,AAPL,240\n")
        self.assertEqual(r.status, 201, r.body)
        aapl = [c for c in owner.listed("/company/list") if c["Symbol"] == "AAPL"][0]
        self.assertEqual(aapl["Price"], 250)
        latest = {p["Symbol"]: (p["Price"], p["Date"]) for p in owner.listed("/price/latest")}
        self.assertEqual(latest["AAPL"], (250, "2099-01-02T00:00:00Z"))
        self.assertEqual(set(latest), {"AAPL", "SAP"})


class RateFiles(unittest.TestCase):

    def test_reference_rates_through_the_euro(self):
        # The reference row of 2024-06-03 against a USD and a EUR base.
        usd_base = {"EUR": 1.0842, "GBP": 1.272535, "JPY": 0.006397215, "CHF": 1.110292}
        for name, text, ctype in (("csv", REFERENCE_CSV, "text/csv"), ("xml", REFERENCE_XML, "application/xml")):
            with self.subTest(name):
                owner = market_owner(self)
                r = post_file(owner, "/import/rates", text, ctype)
                self.assertEqual(r.status, 201, r.body)
                self.assertEqual(report(r), {"Rows": 1, "Imported": 4, "Errors": None, "Warnings": [
                    {"Row": 1, "Message": 'not currencies of the tracker, skipped: "BGN"'}]})
                rates = {x["Code"]: x for x in owner.listed("/rate/list")}
                self.assertEqual(set(rates), set(usd_base))
                for code, want in usd_base.items():
                    self.assertAlmostEqual(rates[code]["Rate"] / want, 1, delta=5e-7, msg=code)
                    self.assertEqual(rates[code]["Date"], "2024-06-03T00:00:00Z")
        owner = market_owner(self, env={"BASE_CURRENCY": "EUR"})
        r = post_file(owner, "/import/rates", REFERENCE_XML, "text/xml")
        self.assertEqual(r.status, 201, r.body)
        rates = {x["Code"]: x["Rate"] for x in owner.listed("/rate/list")}
        self.assertEqual(set(rates), {"USD", "GBP", "JPY", "CHF"})
        self.assertAlmostEqual(rates["USD"], 0.922339, delta=5e-7)

    def test_long_form_multipart_and_refusals(self):
        owner = market_owner(self)
        boundary = "----rates"
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"rates.csv\"\r\n"
                f"Content-Type: text/csv\r\n\r\ndate,code,rate\n2024-06-03,eur,1.08\n2024-06-04,GBP,1.27\n"
                f"\r\n--{boundary}--\r\n")
        r = post_file(owner, "/import/rates", body, "multipart/form-data; boundary=" + boundary)
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(dated(owner, "/rate/list", "Code"), {("EUR", "2024-06-03T00:00:00Z"): 1.08,
                                                              ("GBP", "2024-06-04T00:00:00Z"): 1.27})
        r = post_file(owner, "/import/rates", "<Cube><Cube time='2024-06-05'><Cube currency='USD' rate='1.1'/>",
                      "application/xml")
        self.assertEqual(r.status, 400, r.body)
        self.assertEqual(report(r)["Errors"], [{"Row": 1, "Column": "", "Message": 'the element "Cube" is not closed'}])
        r = post_file(owner, "/import/rates", "{}", "application/json")
        self.assertEqual(r.status, 415)
        self.assertEqual(r.text, 'send the file as text/csv, application/xml or as the field "file" of '
                                 'multipart/form-data\n')
        self.assertEqual(len(owner.listed("/rate/list")), 2)


class RoundTrip(unittest.TestCase):

    def test_exports_read_back_into_a_fresh_database(self):
        first = market_owner(self)
        for path, text in (("/import/prices?symbol=SAP", QUOTES),
                           ("/import/prices", "date,symbol,close\n2024-05-01T12:30:00.5Z,AAPL,190.125\n"),
                           ("/import/rates", REFERENCE_CSV)):
            r = post_file(first, path, text)
            self.assertEqual(r.status, 201, r.body)
        prices = first.get("/export/prices.csv")
        rates = first.get("/export/rates.csv")
        self.assertEqual(prices.status, 200)
        self.assertEqual(prices.header("Content-Type"), "text/csv; charset=utf-8")
        self.assertRegex(prices.header("Content-Disposition"), r'^attachment; filename="prices-\d{8}\.csv"$')
        self.assertTrue(prices.text.startswith("date,symbol,close\r\n2024-05-01T12:30:00.5Z,AAPL,190.125\r\n"),
                        prices.text)
        self.assertTrue(rates.text.startswith("date,code,rate\r\n2024-06-03T00:00:00Z,CHF,"), rates.text)

        second = market_owner(self)
        for path, reply in (("/import/prices", prices), ("/import/rates", rates)):
            r = second.request("POST", path, body=reply.body, headers={"Content-Type": "text/csv"})
            self.assertEqual(r.status, 201, r.body)
            self.assertIsNone(report(r)["Errors"])
        # The second server's companies were added at another instant, so
        # their opening prices differ; everything imported is the same.
        again = second.get("/export/prices.csv").text
        self.assertTrue(set(prices.text.splitlines()) <= set(again.splitlines()))
        self.assertEqual(second.get("/export/rates.csv").text, rates.text)
        self.assertEqual(dated(second, "/rate/list", "Code"), dated(first, "/rate/list", "Code"))


class OwnerOnly(unittest.TestCase):

    def test_imports_need_the_owner_when_a_token_is_set(self):
        server = Server(env={"API_TOKEN": "market-token"})
        server.start()
        self.addCleanup(server.stop)
        for path in ("/import/prices?symbol=SAP", "/import/rates"):
            with self.subTest(path):
                r = server.request("POST", path, body=b"date,close\n", headers={"Content-Type": "text/csv"})
                self.assertEqual(r.status, 401)
                self.assertEqual(r.text, "authentication required\n")
                r = server.request("POST", path, body=b"date\n2024-01-01\n",
                                   headers={"Content-Type": "text/csv", "Authorization": "Bearer market-token"})
                self.assertEqual(r.status, 400, r.body)
        # Reading the exports is public like the lists.
        self.assertEqual(server.get("/export/rates.csv").text, "date,code,rate\r\n")


if __name__ == "__main__":
    unittest.main()
