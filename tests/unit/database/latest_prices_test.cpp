#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/migrate.h"
#include "database/prices.h"
#include "database/snapshot.h"
#include "domain/market_data.h"
#include "platform/timetext/stored.h"
#include "temp_db.h"

namespace {

using platform::timetext::Time;

// Prices of four symbols as a store holds them: dated ones, ones entered
// with the company (one whole second, one with a fraction, which sorts
// after it as text and as time), trades at the same instants as prices of
// either kind, and a symbol traded without any price.
class LatestPricesTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    auto done = database::Migrate(db());
    ASSERT_TRUE(done.has_value()) << done.error().text;
    exec("DELETE FROM prices;"
         "INSERT INTO prices (symbol, price, date, from_company) VALUES "
         "('A', 10, '2024-06-01 09:00:00.25+00:00', 1),"
         "('A', 11, '2024-06-03 16:00:00+00:00', 0),"
         "('A', 12, '2024-06-04 16:00:00+00:00', 0),"
         "('A', 13, '2024-06-05 16:00:00.5+00:00', 0),"
         "('B', 20, '2024-06-02 12:00:00.5+00:00', 1),"
         "('C', 30, '2024-06-03 00:00:00+00:00', 0),"
         "('C', 31, '2024-06-10 08:00:00.125+00:00', 1);"
         "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) VALUES "
         "('A', 'USD', 1, 0, 0, 99, '2024-06-04 18:00:00+02:00'),"
         "('B', 'USD', 1, 0, 0, 21, '2024-06-02 12:00:00.5+00:00'),"
         "('B', 'USD', 1, 0, 0, 22, '2024-06-20 00:00:00+00:00'),"
         "('D', 'USD', 1, 0, 0, 40, '2024-06-01 00:00:00+00:00')");
  }
};

Time at(std::string_view stored) { return platform::timetext::ParseStored(stored); }

// "symbol price" of each row, with "*" for a price entered with its company.
std::string describe(const std::vector<model::StoredPrice>& prices) {
  std::string out;
  for (const auto& p : prices) {
    out += (out.empty() ? "" : ", ") + p.Symbol + " " + std::to_string(static_cast<int>(p.Price)) +
           (p.FromCompany ? "*" : "");
  }
  return out;
}

TEST_F(LatestPricesTest, EachSymbolsLatestAtADateIsWhatTheFullHistoryGivesThere) {
  struct Case {
    const char* at;
    const char* rows;  // what the probes read
  };
  const Case cases[] = {
      {"2024-05-31 00:00:00+00:00", ""},
      {"2024-06-01 09:00:00+00:00", ""},
      {"2024-06-01 09:00:00.25+00:00", "A 10*"},
      {"2024-06-02 12:00:00.5+00:00", "A 10*, B 20*"},
      {"2024-06-03 16:00:00+00:00", "A 11, B 20*, C 30"},
      // The same instant at another offset.
      {"2024-06-04 18:00:00+02:00", "A 12, B 20*, C 30"},
      {"2024-06-05 16:00:00+00:00", "A 12, B 20*, C 30"},
      {"2024-06-05 16:00:00.5+00:00", "A 13, B 20*, C 30"},
      // A company's price after a dated one is never the latest dated.
      {"2024-06-10 08:00:00.125+00:00", "A 13, B 20*, C 30"},
      {"2030-01-01 00:00:00+00:00", "A 13, B 20*, C 30"},
  };
  auto full = database::ReadSnapshot(db());
  ASSERT_TRUE(full.has_value()) << full.error().text;
  ASSERT_EQ(full->Prices.size(), 7u);
  const auto currencies = domain::PositionCurrencies(full->Companies, full->Trades);
  const auto all = domain::MarketData::Build("USD", full->Prices, {}, full->Trades, currencies);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    auto probed = database::ReadSnapshot(db(), {.pricesAt = at(c.at)});
    ASSERT_TRUE(probed.has_value()) << probed.error().text;
    EXPECT_EQ(describe(probed->Prices), c.rows);
    EXPECT_EQ(probed->Trades.size(), full->Trades.size());
    // Against the trades, at equal instants too: a dated price wins over a
    // trade, a trade over the company's price; D has trades only.
    const auto few = domain::MarketData::Build("USD", probed->Prices, {}, probed->Trades, currencies);
    for (const char* symbol : {"A", "B", "C", "D", "E"}) {
      SCOPED_TRACE(symbol);
      const auto want = all.PriceAt(symbol, at(c.at));
      const auto got = few.PriceAt(symbol, at(c.at));
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!want) continue;
      EXPECT_EQ(got->Price, want->Price);
      EXPECT_EQ(got->Date, want->Date);
    }
  }
  EXPECT_EQ(all.PriceAt("A", at("2024-06-04 16:00:00+00:00"))->Price, 12);
  EXPECT_EQ(all.PriceAt("B", at("2024-06-02 12:00:00.5+00:00"))->Price, 21);
  EXPECT_FALSE(all.PriceAt("E", at("2030-01-01 00:00:00+00:00")));
}

TEST_F(LatestPricesTest, WithoutADateEachSymbolsLatestOfAllBySymbol) {
  exec("INSERT INTO prices (symbol, price, date) VALUES ('AA', 5, '2001-01-01 00:00:00+00:00')");
  auto lease = db().Acquire();
  ASSERT_TRUE(lease.has_value());
  auto latest = database::GetLatestPrices(**lease, std::nullopt);
  ASSERT_TRUE(latest.has_value()) << latest.error().text;
  EXPECT_EQ(describe(*latest), "A 13, AA 5, B 20*, C 30");
  ASSERT_EQ(latest->size(), 4u);
  EXPECT_EQ((*latest)[0].Date, at("2024-06-05 16:00:00.5+00:00"));

  // The span of A's prices of either kind; none for a symbol with trades only.
  auto span = database::GetPriceSpan(db(), "A");
  ASSERT_TRUE(span.has_value()) << span.error().text;
  ASSERT_TRUE(span->has_value());
  EXPECT_EQ((*span)->First, at("2024-06-01 09:00:00.25+00:00"));
  EXPECT_EQ((*span)->Last, at("2024-06-05 16:00:00.5+00:00"));
  auto traded = database::GetPriceSpan(db(), "D");
  ASSERT_TRUE(traded.has_value()) << traded.error().text;
  EXPECT_FALSE(traded->has_value());

  exec("DELETE FROM prices");
  auto none = database::GetLatestPrices(**lease, at("2030-01-01 00:00:00+00:00"));
  ASSERT_TRUE(none.has_value()) << none.error().text;
  EXPECT_TRUE(none->empty());
}

}  // namespace
