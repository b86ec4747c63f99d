/*
 * Checks how the holdings of a valuation are grouped into weighted shares, by symbol, currency or
 * class, and how the result is encoded and the grouping parameter read. Each test fills a Builder,
 * values it and hands the valuation to Allocate. Amounts that cannot be put in the base currency
 * stay unknown but are still listed, with the price or rate they lack.
 */
#include "domain/allocation.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "api/allocation_handler.h"
#include "domain/input_builder.h"

namespace {

using domain::AllocationBy;
using domain::AllocationGroup;
using model::BuyType;
using platform::timetext::Time;

Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }

struct Builder : test_inputs::InputBuilder<Builder, domain::ValuationInput> {
  Builder() {
    in.BaseCurrency = "EUR";
    in.Date = day(2024, 6, 1);
    in.WantSales = false;
  }
  // Leaves the input as it is, so a test can value the builder, add trades and value it again.
  domain::Valuation value() const { return domain::Value(in); }
};

// AAA 600 EUR, BBB 100 USD at 0.9 (90 EUR), CCC 310 EUR, DDD in SEK with no
// rate, EEE 20 EUR; each priced by its own trade.
Builder portfolio() {
  Builder b;
  b.addCompany("AAA", "EUR")
      .addCompany("BBB", "USD")
      .addCompany("CCC", "EUR")
      .addCompany("DDD", "SEK")
      .addCompany("EEE", "EUR")
      .rate("USD", 0.9, day(2024, 1, 1))
      .trade("AAA", BuyType, 6, 100, day(2024, 1, 2), 0, "EUR")
      .trade("BBB", BuyType, 1, 100, day(2024, 1, 2), 0, "USD")
      .trade("CCC", BuyType, 1, 310, day(2024, 1, 2), 0, "EUR")
      .trade("DDD", BuyType, 1, 50, day(2024, 1, 2), 0, "SEK")
      .trade("EEE", BuyType, 1, 20, day(2024, 1, 2), 0, "EUR");
  // Without listed prices, the trades are the valuation's one source of prices.
  b.in.Prices.clear();
  return b;
}

using Row = std::tuple<std::string, std::optional<double>, std::optional<double>, std::vector<std::string>,
                       std::vector<std::string>>;
// Flattens the groups so that one comparison covers every field. The doubles are compared exactly,
// and a null value differs from 0.
std::vector<Row> rows(const std::vector<AllocationGroup>& groups) {
  std::vector<Row> out;
  for (const auto& g : groups) out.emplace_back(g.Key, g.MarketValueBase, g.Weight, g.MissingPrices, g.MissingRates);
  return out;
}

TEST(Allocation, BySymbolCurrencyAndClass) {
  const domain::Valuation v = portfolio().value();
  // DDD is left out of the total, so the known weights add up to 100: AAA has 600 / 1020, about
  // 58.82%.
  const double total = 600 + 90 + 310 + 20;
  const auto bySymbol = domain::Allocate(v, AllocationBy::Symbol);
  ASSERT_EQ(bySymbol.size(), 5u);
  EXPECT_EQ(bySymbol[0].Key, "AAA");
  EXPECT_NEAR(*bySymbol[0].Weight, 600 / total * 100, 1e-9);
  EXPECT_EQ(bySymbol[1].Key, "CCC");
  EXPECT_EQ(bySymbol[2].Key, "BBB");
  EXPECT_NEAR(*bySymbol[2].MarketValueBase, 90, 1e-9);
  EXPECT_EQ(bySymbol[3].Key, "EEE");
  // DDD cannot be put in euros: no weight, its rate named, last.
  EXPECT_EQ(rows({bySymbol[4]}), (std::vector<Row>{{"DDD", std::nullopt, std::nullopt, {}, {"SEK"}}}));

  const auto byCurrency = domain::Allocate(v, AllocationBy::Currency);
  ASSERT_EQ(byCurrency.size(), 3u);
  EXPECT_EQ(byCurrency[0].Key, "EUR");
  // 600 + 310 + 20 from AAA, CCC and EEE.
  EXPECT_NEAR(*byCurrency[0].MarketValueBase, 930, 1e-9);
  EXPECT_EQ(byCurrency[1].Key, "USD");
  EXPECT_EQ(byCurrency[2].Key, "SEK");
  EXPECT_EQ(byCurrency[2].MissingRates, std::vector<std::string>{"SEK"});

  // A symbol with no class, or an empty one, is unclassified.
  const auto bySector = domain::Allocate(v, AllocationBy::Class, {{"AAA", "Tech"}, {"CCC", "Tech"}, {"BBB", ""}});
  ASSERT_EQ(bySector.size(), 2u);
  EXPECT_EQ(bySector[0].Key, "Tech");
  EXPECT_NEAR(*bySector[0].Weight, 910 / total * 100, 1e-9);
  EXPECT_EQ(bySector[1].Key, "unclassified");
  // BBB 90 plus EEE 20. DDD falls in this group too: its missing rate is named, but the group
  // keeps the sum of what is known, where DDD alone gave null.
  EXPECT_NEAR(*bySector[1].MarketValueBase, 110, 1e-9);
  EXPECT_EQ(bySector[1].MissingRates, std::vector<std::string>{"SEK"});
}

TEST(Allocation, MissingPriceFlatAndJson) {
  Builder b;
  b.addCompany("AAA", "EUR")
      .addCompany("ZZZ", "EUR")
      .trade("AAA", BuyType, 2, 10, day(2024, 1, 2), 0, "EUR")
      .trade("ZZZ", BuyType, 1, 5, day(2024, 1, 2), 0, "EUR")
      .trade("ZZZ", model::SellType, 1, 6, day(2024, 2, 1), 0, "EUR");
  const auto groups = domain::Allocate(b.value(), AllocationBy::Symbol);
  ASSERT_EQ(groups.size(), 1u);  // flat ZZZ is left out
  // A euro company bought in pounds with no pound rate has no price either.
  b.addCompany("FFF", "EUR").trade("FFF", BuyType, 1, 7, day(2024, 1, 3), 0, "GBP");
  // AAA keeps a weight of 100 because the unknown FFF does not enter the total.
  EXPECT_EQ(rows(domain::Allocate(b.value(), AllocationBy::Symbol)),
            (std::vector<Row>{{"AAA", 20.0, 100.0, {}, {}}, {"FFF", std::nullopt, std::nullopt, {"FFF"}, {"GBP"}}}));
  // These groups were made before FFF was added, so AAA is the one entry. Empty lists of missing
  // names are written as null.
  auto text = api::EncodeAllocation(groups);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "[{\"Key\":\"AAA\",\"MarketValueBase\":20,\"Weight\":100,"
            "\"Missing\":{\"Prices\":null,\"Rates\":null}}]\n");
  // No groups at all also give null, not an empty array.
  EXPECT_EQ(*api::EncodeAllocation({}), "null\n");
  // Two parameter names lead to the same grouping; which classes are meant is up to the map given
  // to Allocate.
  EXPECT_EQ(api::ReadAllocationBy("sector"), AllocationBy::Class);
  EXPECT_EQ(api::ReadAllocationBy("asset_class"), AllocationBy::Class);
  EXPECT_FALSE(api::ReadAllocationBy("industry"));
  // The capital letter alone is enough for a refusal.
  EXPECT_FALSE(api::ReadAllocationBy("Symbol"));
}

}  // namespace
