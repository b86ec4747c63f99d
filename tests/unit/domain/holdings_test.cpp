#include "domain/holdings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using model::BuyType;
using model::SellType;

struct Want {
  std::string currencyCode;
  int64_t shares;
  double costBasis;
};

struct Case {
  const char* name;
  std::vector<model::Trade> trades;
  std::map<std::string, Want> want;  // by symbol
};

model::Trade trade(const char* symbol, model::TradeType type, int64_t shares, double price,
                   const char* code = "EUR") {
  model::Trade t;
  t.Symbol = symbol;
  t.CurrencyCode = code;
  t.Type = type;
  t.Shares = shares;
  t.Price = price;
  return t;
}

TEST(FoldPositions, AverageCostPerSymbol) {
  const Case cases[] = {
      {"no trades", {}, {}},
      {"two buys add price times shares",
       {trade("A", BuyType, 10, 5), trade("A", BuyType, 5, 7)},
       {{"A", {"EUR", 15, 85.0}}}},
      {"sold out keeps a flat position",
       {trade("A", BuyType, 10, 5), trade("A", SellType, 10, 6)},
       {{"A", {"EUR", 0, 0.0}}}},
      {"partial sell leaves the average cost",
       {trade("A", BuyType, 10, 5), trade("A", SellType, 4, 6)},
       {{"A", {"EUR", 6, 30.0}}}},
      {"sell never bought opens a short",
       {trade("A", SellType, 5, 4)},
       {{"A", {"EUR", -5, -20.0}}}},
      {"sell through zero opens the rest at the trade price",
       {trade("A", BuyType, 10, 5), trade("A", SellType, 15, 6)},
       {{"A", {"EUR", -5, -30.0}}}},
      {"buy partly covers a short at its average",
       {trade("A", SellType, 10, 4), trade("A", BuyType, 4, 3)},
       {{"A", {"EUR", -6, -24.0}}}},
      {"buy through zero covers the short and opens a long",
       {trade("A", SellType, 5, 4), trade("A", BuyType, 8, 3)},
       {{"A", {"EUR", 3, 9.0}}}},
      {"after going flat the next buy starts afresh",
       {trade("A", BuyType, 3, 10), trade("A", SellType, 3, 1), trade("A", BuyType, 2, 4)},
       {{"A", {"EUR", 2, 8.0}}}},
      {"average holds across several partial sells",
       {trade("A", BuyType, 4, 1), trade("A", BuyType, 4, 2), trade("A", SellType, 2, 9),
        trade("A", SellType, 2, 9)},
       {{"A", {"EUR", 4, 6.0}}}},
      {"symbols differ by letter case",
       {trade("ABC", BuyType, 1, 2), trade("abc", SellType, 3, 1), trade("ABC", BuyType, 1, 4)},
       {{"ABC", {"EUR", 2, 6.0}}, {"abc", {"EUR", -3, -3.0}}}},
      {"last currency code wins",
       {trade("A", BuyType, 1, 1, "USD"), trade("B", BuyType, 1, 1, "CHF"),
        trade("A", SellType, 1, 1, "EUR")},
       {{"A", {"EUR", 0, 0.0}}, {"B", {"CHF", 1, 1.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = service::FoldPositions(c.trades);
    ASSERT_EQ(got.size(), c.want.size());
    std::map<std::string, int> seen;
    for (const model::Position& p : got) {
      SCOPED_TRACE(p.Symbol);
      ++seen[p.Symbol];
      auto it = c.want.find(p.Symbol);
      ASSERT_NE(it, c.want.end());
      EXPECT_EQ(p.CurrencyCode, it->second.currencyCode);
      EXPECT_EQ(p.Shares, it->second.shares);
      EXPECT_DOUBLE_EQ(p.CostBasis, it->second.costBasis);
      // The store resolves the ids; nothing else fills them.
      EXPECT_EQ(p.CompanyID, 0);
      EXPECT_EQ(p.CurrencyID, 0);
      EXPECT_EQ(p.Weight, 0);
    }
    for (const auto& [symbol, n] : seen) EXPECT_EQ(n, 1) << symbol;
  }
}

}  // namespace
