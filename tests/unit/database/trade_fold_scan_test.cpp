/*
 * Checks the scan that passes stored trades one by one to a callback: the order and content of
 * what it visits, and what happens when the callback throws. The scan() helper copies each visited
 * trade into a comparable record, and GetTrades serves as the reference for the order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "database/portfolio.h"
#include "temp_db.h"

namespace {

struct Seen {
  std::string symbol, code;
  int64_t shares;
  model::TradeType type;
  double price;
  bool operator==(const Seen&) const = default;
};

class TradeFoldScanTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    exec("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) VALUES "
         "('ACME', 'USD', 10, 0, 0, 5.5, '2024-01-01 00:00:00+00:00'),"
         "('beta', 'EUR', 3, 1, 1, 0.25, '2024-01-02 00:00:00+01:00'),"
         "('ACME', 'CHF', 4, 2, 1, 7, '2024-01-03 00:00:00+00:00')");
  }

  std::vector<Seen> scan() {
    std::vector<Seen> seen;
    auto done = database::ForEachTradeToFold(db(), [&](const database::TradeToFold& t) {
      // Symbol and code are copied into strings, so the collected records do not depend on the
      // visited trade's lifetime.
      seen.push_back({std::string(t.Symbol), std::string(t.CurrencyCode), t.Shares, t.Type, t.Price});
    });
    EXPECT_TRUE(done.has_value()) << done.error().text;
    return seen;
  }
};

TEST_F(TradeFoldScanTest, VisitsEveryTradeInListOrder) {
  // The lower-case symbol sits between two ACME rows, so an order sorted or grouped by symbol
  // would fail.
  const std::vector<Seen> want = {{"ACME", "USD", 10, model::BuyType, 5.5},
                                  {"beta", "EUR", 3, model::SellType, 0.25},
                                  {"ACME", "CHF", 4, model::SellType, 7}};
  EXPECT_EQ(scan(), want);
  // Same again on the same pooled connection, whose function stays registered.
  EXPECT_EQ(scan(), want);

  auto listed = database::GetTrades(db());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*listed)[i].Symbol, want[i].symbol);
}

TEST_F(TradeFoldScanTest, CallbackFailureIsReportedAndTheConnectionStaysUsable) {
  int calls = 0;
  auto done = database::ForEachTradeToFold(db(), [&](const database::TradeToFold&) {
    // Throws at the second of three trades. The count staying at 2 shows that the scan stops
    // there, and the exception comes back as an ordinary error.
    if (++calls == 2) throw std::runtime_error("out of room");
  });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text, "out of room");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(scan().size(), 3u);
}

}  // namespace
