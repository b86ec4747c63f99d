/*
 * Checks that company details are normalized in place, with the country in upper and the asset
 * class in lower case, or refused with an exact message. The country code lookup is also tested on
 * its own, with assigned and unassigned codes.
 */
#include "model/company_details.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CompanyDetails, NormalizeChecksEachField) {
  struct Case {
    model::CompanyDetails in;
    std::string error;  // empty: accepted
    // Read only for accepted inputs, so the rows that expect an error leave them empty.
    std::string country, assetClass;
  };
  const std::string tooLong(257, 'x');
  const Case cases[] = {
      {{"", "SAP SE", "SAP.DE", "Software", "de", "Stock"}, "", "DE", "stock"},
      {{}, "", "", ""},
      {{"", "", "", "", "GB", "etf"}, "", "GB", "etf"},
      {{"", "", "", "", "XX", ""}, "country must be an ISO 3166 two-letter code, such as DE or US"},
      {{"", "", "", "", "DEU", ""}, "country must be an ISO 3166 two-letter code, such as DE or US"},
      {{"", "", "", "", "", "reit"},
       "asset_class must be one of stock, bond, fund, etf, cash, crypto, commodity, other"},
      {{"", tooLong, "", "", "", ""}, "name is too long"},
      {{"", "", "", tooLong, "", ""}, "sector is too long"},
  };
  for (const auto& c : cases) {
    // Normalize writes to its object, so it runs on a copy and c.in stays as given for the trace.
    model::CompanyDetails d = c.in;
    auto st = d.Normalize();
    SCOPED_TRACE(c.in.Country + "/" + c.in.AssetClass);
    if (c.error.empty()) {
      ASSERT_TRUE(st.has_value()) << st.error().text;
      EXPECT_EQ(d.Country, c.country);
      EXPECT_EQ(d.AssetClass, c.assetClass);
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().text, c.error);
    }
  }
}

// The lookup takes upper case alone, so "de" fails here although Normalize accepts it and turns it
// into "DE".
TEST(CompanyDetails, CountryCodesAreTheAssignedOnes) {
  for (const char* code : {"AD", "DE", "US", "ZW", "SS", "BQ"}) EXPECT_TRUE(model::IsCountryCode(code)) << code;
  for (const char* code : {"", "D", "de", "EU", "UK", "ZZ", "D E"}) EXPECT_FALSE(model::IsCountryCode(code)) << code;
}

}  // namespace
