"""PUT /company/{symbol}/details and GET /company/details: replacing a
company's details whole, the checks on each field, and the list of every
company with what is known of it."""

import json
import unittest

from dataio_helpers import seeded_owner


class CompanyDetails(unittest.TestCase):

    def test_put_replaces_and_the_list_shows_every_company(self):
        owner = seeded_owner(self)
        r = owner.json("PUT", "/company/SAP/details", {"name": "SAP SE", "quote_symbol": "SAP.DE",
                                                       "sector": "Software", "country": "de",
                                                       "asset_class": "Stock"})
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual(r.header("Content-Type"), "application/json")
        self.assertEqual(r.text, '{"Symbol":"SAP","Name":"SAP SE","QuoteSymbol":"SAP.DE","Sector":"Software",'
                                 '"Country":"DE","AssetClass":"stock"}\n')
        self.assertEqual(owner.listed("/company/details"), [
            {"Symbol": "SAP", "Name": "SAP SE", "QuoteSymbol": "SAP.DE", "Sector": "Software", "Country": "DE",
             "AssetClass": "stock"},
            {"Symbol": "AAPL", "Name": "", "QuoteSymbol": "AAPL", "Sector": "", "Country": "", "AssetClass": ""}])
        # A key left out is cleared; the quote ticker falls back to the symbol.
        r = owner.json("PUT", "/company/SAP/details", {"name": "SAP"})
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual(owner.listed("/company/details")[0],
                         {"Symbol": "SAP", "Name": "SAP", "QuoteSymbol": "SAP", "Sector": "", "Country": "",
                          "AssetClass": ""})

    def test_refusals(self):
        owner = seeded_owner(self)
        cases = [
            ("/company/NOPE/details", {"name": "x"}, 404, 'company with symbol "NOPE" not found'),
            ("/company/SAP/details", {"country": "XX"}, 400,
             "country must be an ISO 3166 two-letter code, such as DE or US"),
            ("/company/SAP/details", {"asset_class": "reit"}, 400,
             "asset_class must be one of stock, bond, fund, etf, cash, crypto, commodity, other"),
            ("/company/SAP/details", {"sector": "x" * 257}, 400, "sector is too long"),
            ("/company/SAP/details", '{"name": 5}', 400, "invalid json"),
        ]
        for path, body, status, message in cases:
            with self.subTest(message):
                r = owner.json("PUT", path, body)
                self.assertEqual(r.status, status, r.body)
                self.assertEqual(r.text, message + "\n")
        self.assertEqual(owner.listed("/company/details")[0]["Name"], "")


if __name__ == "__main__":
    unittest.main()
