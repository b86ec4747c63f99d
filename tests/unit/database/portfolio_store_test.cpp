/*
 * Runs the trade, dividend and position stores against a temporary database and checks both what
 * the tables hold and what the readers return. Trades and dividends go in through the store
 * functions or raw SQL, then come back as text through rows() and as typed values through
 * GetTrades. The position tests share a fixture that seeds currencies and companies first, because
 * UpdatePositions resolves symbols and codes to their row ids. They check that an update replaces
 * the whole list or changes nothing, also while another thread is reading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "database/company.h"
#include "database/currency.h"
#include "database/dividends.h"
#include "database/portfolio.h"
#include "database/trades.h"
#include "temp_db.h"

namespace {

using platform::timetext::Time;
using Rows = std::vector<std::vector<std::string>>;

// Gives a trade that passes the table's checks, so a test that changes one field knows that field
// caused a refusal. The price 101.25 is exact in binary, which lets the tests compare it with
// EXPECT_EQ.
model::Trade trade(std::string symbol, Time date) {
  model::Trade t;
  t.Symbol = std::move(symbol);
  t.CurrencyCode = "USD";
  t.Shares = 10;
  t.Product = model::StockTrade;
  t.Type = model::BuyType;
  t.Price = 101.25;
  t.Date = date;
  return t;
}

class TradeStoreTest : public dbtest::TempDB {};

// The refusals carry the text of the table's CHECK constraints, so editing a constraint in the
// schema changes the expected strings here.
TEST_F(TradeStoreTest, TableChecksDecide) {
  const Time when = Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 0);
  model::Trade dividendType = trade("ACME", when);
  dividendType.Type = model::DividendType;
  auto refused = database::InsertTrade(db(), dividendType);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "CHECK constraint failed: type IN (0, 1)");

  model::Trade badProduct = trade("ACME", when);
  badProduct.Product = static_cast<model::TradeProduct>(5);
  auto refusedProduct = database::InsertTrade(db(), badProduct);
  ASSERT_FALSE(refusedProduct.has_value());
  EXPECT_EQ(refusedProduct.error().text, "CHECK constraint failed: product IN (0, 1, 2, 3, 4)");
  // Neither refused insert may leave a row behind.
  EXPECT_TRUE(rows("SELECT id FROM trades").empty());

  // The accepted counterpart: a bond sale is stored as product 4 and type 1, the highest values
  // the two checks allow.
  model::Trade bond = trade("BOND", when);
  bond.Product = model::BondTrade;
  bond.Type = model::SellType;
  ASSERT_TRUE(database::InsertTrade(db(), bond).has_value());
  EXPECT_EQ(rows("SELECT symbol, currency_code, shares, product, type, price, traded_at FROM "
                 "trades"),
            (Rows{{"BOND", "USD", "10", "4", "1", "101.25", "2024-03-15 10:30:00+00:00"}}));
}

// The time is written as local clock time plus its offset, not converted to UTC: 10:30 at two
// hours east is stored as 10:30:00+02:00.
TEST_F(TradeStoreTest, DatesKeepTheirOffset) {
  struct Case {
    Time date;
    const char* stored;
  };
  // The last two arguments are nanoseconds and the offset in seconds. Trailing zeros of the
  // fraction are dropped, so 250000000 becomes .25, and 5 * 3600 + 1800 = 19800 seconds becomes
  // +05:30.
  const Case cases[] = {
      {Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 2 * 3600), "2024-03-15 10:30:00+02:00"},
      {Time::FromCivil(2024, 3, 15, 3, 30, 0, 0, -5 * 3600), "2024-03-15 03:30:00-05:00"},
      {Time::FromCivil(2024, 3, 15, 8, 30, 0, 250000000, 0), "2024-03-15 08:30:00.25+00:00"},
      {Time::FromCivil(2023, 12, 31, 23, 59, 59, 123456789, 5 * 3600 + 1800),
       "2023-12-31 23:59:59.123456789+05:30"},
  };
  for (const Case& c : cases) {
    // The expected text doubles as the symbol, so each row read back names the case it came from.
    ASSERT_TRUE(database::InsertTrade(db(), trade(c.stored, c.date)).has_value());
  }
  // Ordering by id gives insertion order, which lets row i be compared with case i.
  const Rows texts = rows("SELECT symbol, traded_at FROM trades ORDER BY id");
  auto trades = database::GetTrades(db());
  ASSERT_TRUE(trades.has_value()) << trades.error().text;
  ASSERT_EQ(trades->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored);
    EXPECT_EQ(texts[i][1], cases[i].stored);
    const model::Trade& t = (*trades)[i];
    EXPECT_EQ(t.Symbol, cases[i].stored);
    EXPECT_EQ(t.Date, cases[i].date);  // same instant and same offset
    EXPECT_EQ(t.Date.Offset(), cases[i].date.Offset());
    EXPECT_EQ(t.CurrencyCode, "USD");
    EXPECT_EQ(t.Shares, 10);
    EXPECT_EQ(t.Price, 101.25);
    EXPECT_EQ(t.Product, model::StockTrade);
    EXPECT_EQ(t.Type, model::BuyType);
  }
}

// Text is accepted with a T or a space, with a Z, or as a bare date, which means midnight. Text
// that can't be read as a time yields the zero Time and does not fail the read.
TEST_F(TradeStoreTest, ReadsTimesWrittenByOtherTools) {
  struct Case {
    const char* value;  // SQL literal
    Time expected;
  };
  const Time nov14 = Time::FromCivil(2023, 11, 14, 22, 13, 20, 0, 0);
  // The two integers are the same instant, once in seconds and once in milliseconds: 1700000000 s
  // is 2023-11-14 22:13:20 UTC.
  const Case cases[] = {
      {"'2024-03-15T08:30:00Z'", Time::FromCivil(2024, 3, 15, 8, 30, 0, 0, 0)},
      {"'2024-03-15 08:30:00.5Z'", Time::FromCivil(2024, 3, 15, 8, 30, 0, 500000000, 0)},
      {"'2024-03-15'", Time::FromCivil(2024, 3, 15, 0, 0, 0, 0, 0)},
      {"'15.03.2024'", Time()},
      {"'2024-03-15 08:30:00ZZ'", Time()},
      {"1700000000", nov14},
      {"1700000000000", nov14},
  };
  // Raw SQL bypasses InsertTrade, which would write its own format. The literal is pasted in as it
  // stands, so the unquoted numbers arrive as integers and not as text.
  for (const Case& c : cases) {
    exec(std::string("INSERT INTO trades (symbol, currency_code, shares, product, type, price, "
                     "traded_at) VALUES ('X', 'USD', 1, 0, 0, 1.0, ") +
         c.value + ")");
  }
  auto trades = database::GetTrades(db());
  ASSERT_TRUE(trades.has_value()) << trades.error().text;
  ASSERT_EQ(trades->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ((*trades)[i].Date, cases[i].expected) << cases[i].value;
    EXPECT_EQ((*trades)[i].Date.Offset(), 0) << cases[i].value;
  }

  // A REAL is no time: the whole read fails.
  exec("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
       "VALUES ('X', 'USD', 1, 0, 0, 1.0, 1700000000.5)");
  // The seven readable rows are still in the table, yet no partial list comes back.
  auto failed = database::GetTrades(db());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "column 6 (traded_at): a REAL value is not a time");
}

// The amounts agree with each other: 12.5 * 0.264 = 3.3 tax, which leaves 9.2 net. No payment date
// is set, so the zero Time is stored as 0001-01-01 00:00:00+00:00.
TEST_F(TradeStoreTest, DividendIsStoredWithItsOwnColumns) {
  model::Dividend d;
  d.Symbol = "ACME";
  d.CurrencyCode = "EUR";
  d.Product = model::BondTrade;
  d.Value = 12.5;
  d.TaxAmount = 3.3;
  d.TaxRate = 0.264;
  d.NetValue = 9.2;
  ASSERT_TRUE(database::InsertDividend(db(), d).has_value());
  EXPECT_EQ(rows("SELECT symbol, currency_code, product, value, tax_amount, tax_rate, net_value, "
                 "payment_date FROM dividends"),
            (Rows{{"ACME", "EUR", "4", "12.5", "3.3", "0.264", "9.2",
                   "0001-01-01 00:00:00+00:00"}}));

  // The rest of the dividend is unchanged from the accepted one, so only product 7 can be the
  // cause of the refusal.
  d.Product = static_cast<model::TradeProduct>(7);
  auto refused = database::InsertDividend(db(), d);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "CHECK constraint failed: product IN (0, 1, 2, 3, 4)");
}

// Reads 100000 rows back in one call and checks the count and the last row. The inner block ends
// the transaction and gives the lease back before GetTrades runs.
TEST_F(TradeStoreTest, ManyTradesReadQuickly) {
  constexpr int kTrades = 100000;
  {
    auto lease = db().Acquire();
    ASSERT_TRUE(lease.has_value());
    // One transaction around all inserts spares a commit per row, which would dominate the run
    // time.
    auto tx = database::Transaction::BeginImmediate(**lease);
    ASSERT_TRUE(tx.has_value());
    auto stmt = (*lease)->Prepare(
        "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
        "VALUES (?, 'USD', ?, 0, ?, 1.5, ?)");
    ASSERT_TRUE(stmt.has_value());
    // The one prepared statement is run again with all four parameters bound anew. Symbols repeat
    // every 500 rows, types alternate, and the dates lie one second apart at an offset of one
    // hour.
    for (int i = 0; i < kTrades; ++i) {
      stmt->Bind(1, "SYM" + std::to_string(i % 500))
          .Bind(2, i)
          .Bind(3, i % 2)
          .Bind(4, Time::FromUnix(1700000000 + i, 0, 3600));
      ASSERT_TRUE(stmt->Run().has_value());
    }
    ASSERT_TRUE(tx->Commit().has_value());
  }
  auto trades = database::GetTrades(db());
  ASSERT_TRUE(trades.has_value()) << trades.error().text;
  ASSERT_EQ(trades->size(), static_cast<size_t>(kTrades));
  // For the last row i is 99999: 99999 % 500 = 499 gives the symbol, and 99999 % 2 = 1 gives a
  // sale.
  EXPECT_EQ((*trades)[kTrades - 1].Symbol, "SYM499");
  EXPECT_EQ((*trades)[kTrades - 1].Shares, kTrades - 1);
  EXPECT_EQ((*trades)[kTrades - 1].Type, model::SellType);
  EXPECT_EQ((*trades)[kTrades - 1].Date, Time::FromUnix(1700000000 + kTrades - 1, 0, 3600));
}

// Positions over two currencies and three companies.
class PositionStoreTest : public dbtest::TempDB {
 protected:
  // The insertion order matters: the tests spell out the resulting ids as text, with USD 1, EUR 2,
  // ACME 1, BETA 2 and GAMMA 3. Add new rows after these.
  void SetUp() override {
    TempDB::SetUp();
    usd_ = *database::InsertCurrency(db(), {"USD", "US Dollar"});
    eur_ = *database::InsertCurrency(db(), {"EUR", "Euro"});
    acme_ = *database::AddCompany(db(), {"ACME", 1000, 10, usd_, ""});
    beta_ = *database::AddCompany(db(), {"BETA", 2000, 20, eur_, ""});
    gamma_ = *database::AddCompany(db(), {"GAMMA", 3000, 30, usd_, ""});
  }

  // Leaves CompanyID and CurrencyID unset, so UpdatePositions has to find both rows by symbol and
  // code.
  static model::Position position(std::string symbol, std::string code, int64_t shares,
                                  double weight, double cost) {
    model::Position p;
    p.Symbol = std::move(symbol);
    p.CurrencyCode = std::move(code);
    p.Shares = shares;
    p.Weight = weight;
    p.CostBasis = cost;
    return p;
  }

  // Reads the table directly, so a check of UpdatePositions does not depend on GetPositions. The
  // order by company id makes the result independent of the order in the list given.
  Rows stored() {
    return rows("SELECT company_id, symbol, currency_id, currency_code, shares, weight, "
                "cost_basis FROM position ORDER BY company_id");
  }

  // A failed ASSERT_TRUE returns from this helper only; the calling test carries on with its next
  // line.
  void update(const std::vector<model::Position>& list) {
    auto done = database::UpdatePositions(db(), list);
    ASSERT_TRUE(done.has_value()) << done.error().text;
  }

  int64_t usd_ = 0, eur_ = 0, acme_ = 0, beta_ = 0, gamma_ = 0;
};

// Goes from two positions to one to none. A company missing from the new list loses its row, and
// one that stays takes the new values.
TEST_F(PositionStoreTest, ReplacesTheWholeList) {
  update({position("ACME", "USD", 10, 0.25, 100), position("BETA", "EUR", 5, 0.75, 300)});
  const Rows two = {{"1", "ACME", "1", "USD", "10", "0.25", "100.0"},
                    {"2", "BETA", "2", "EUR", "5", "0.75", "300.0"}};
  EXPECT_EQ(stored(), two);

  auto listed = database::GetPositions(db());
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  ASSERT_EQ(listed->size(), 2u);
  const model::Position& beta = (*listed)[1];
  EXPECT_EQ(beta.CompanyID, beta_);
  EXPECT_EQ(beta.Symbol, "BETA");
  EXPECT_EQ(beta.CurrencyID, eur_);
  EXPECT_EQ(beta.CurrencyCode, "EUR");
  EXPECT_EQ(beta.Shares, 5);
  EXPECT_EQ(beta.Weight, 0.75);
  EXPECT_EQ(beta.CostBasis, 300);

  update({position("BETA", "EUR", 6, 1, 360)});
  EXPECT_EQ(stored(), (Rows{{"2", "BETA", "2", "EUR", "6", "1.0", "360.0"}}));

  // An empty list is a valid update that clears the table, and reading the empty table succeeds
  // with no positions.
  update({});
  EXPECT_TRUE(stored().empty());
  auto none = database::GetPositions(db());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// With both ids set, symbol and code are not looked up: neither ANYTHING nor XXX has a row, yet
// both are stored as given. Zero shares and a negative cost basis are accepted too.
TEST_F(PositionStoreTest, GivenIdsAreUsedAsTheyAre) {
  model::Position p = position("ANYTHING", "XXX", 0, 0, -5);
  p.CompanyID = gamma_;
  p.CurrencyID = eur_;
  update({p});
  EXPECT_EQ(stored(), (Rows{{"3", "ANYTHING", "2", "XXX", "0", "0.0", "-5.0"}}));
}

// A company has at most one row. The second ACME entry overwrites every column of the first,
// including the currency.
TEST_F(PositionStoreTest, LaterPositionOfOneCompanyWins) {
  update({position("ACME", "USD", 10, 0.5, 100), position("ACME", "EUR", 20, 0.7, 250)});
  EXPECT_EQ(stored(), (Rows{{"1", "ACME", "2", "EUR", "20", "0.7", "250.0"}}));
}

TEST_F(PositionStoreTest, FailureKeepsThePreviousPositionsExactly) {
  update({position("ACME", "USD", 10, 0.25, 100), position("GAMMA", "USD", 1, 0.75, 30)});
  const Rows before = stored();

  // A given id skips the lookup, so 999 is noticed only when the row is written and the foreign
  // key fails.
  model::Position noCurrencyRow = position("BETA", "EUR", 1, 1, 1);
  noCurrencyRow.CurrencyID = 999;
  model::Position noCompanyRow = position("BETA", "EUR", 1, 1, 1);
  noCompanyRow.CompanyID = 999;
  struct Case {
    const char* name;
    std::vector<model::Position> list;
    std::string error;
  };
  // In the first three cases a valid position precedes the bad one, so work already done for it
  // has to be undone.
  const Case cases[] = {
      {"unknown currency code",
       {position("BETA", "EUR", 5, 0.5, 50), position("ACME", "GBP", 1, 0.25, 10),
        position("GAMMA", "USD", 2, 0.25, 20)},
       R"(could not find currency GBP: currency with code "GBP" not found)"},
      {"unknown symbol",
       {position("BETA", "EUR", 5, 0.5, 50), position("NOPE", "USD", 1, 0.5, 10)},
       R"(could not find company NOPE: no company with symbol "NOPE")"},
      {"currency id without a row",
       {position("ACME", "USD", 5, 0.5, 50), noCurrencyRow},
       "failed to upsert position BETA: FOREIGN KEY constraint failed"},
      {"company id without a row",
       {noCompanyRow},
       "failed to upsert position BETA: FOREIGN KEY constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = database::UpdatePositions(db(), c.list);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().text, c.error);
    // Comparing with the snapshot catches both a lost old row and a left-over new one.
    EXPECT_EQ(stored(), before);
  }
  // The connection is usable again: nothing was left open.
  update({position("BETA", "EUR", 5, 1, 50)});
  EXPECT_EQ(stored(), (Rows{{"2", "BETA", "2", "EUR", "5", "1.0", "50.0"}}));
  EXPECT_EQ(db().Stats().inUse, 0);
}

// The two lists differ in their shares, {1, 2, 3} against {7}, so a read that mixes them or finds
// the table half filled matches neither.
TEST_F(PositionStoreTest, ReadersSeeTheOldOrTheNewListNeverAPart) {
  const std::vector<model::Position> a = {position("ACME", "USD", 1, 0.2, 1),
                                          position("BETA", "EUR", 2, 0.3, 2),
                                          position("GAMMA", "USD", 3, 0.5, 3)};
  const std::vector<model::Position> b = {position("BETA", "EUR", 7, 1, 7)};
  update(a);

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      auto listed = database::GetPositions(db());
      if (!listed) {
        ADD_FAILURE() << listed.error().text;
        return;
      }
      std::vector<int64_t> shares;
      // A share count that is not whole becomes -1, which is in neither list and so counts as bad.
      for (const model::Position& p : *listed) shares.push_back(p.Shares.AsWhole().value_or(-1));
      std::sort(shares.begin(), shares.end());
      if (shares != std::vector<int64_t>{1, 2, 3} && shares != std::vector<int64_t>{7}) ++bad;
      ++reads;
    }
  });
  // Starts with b because a is already stored, so each turn really changes the table.
  for (int i = 0; i < 40; ++i) {
    auto done = database::UpdatePositions(db(), i % 2 == 0 ? b : a);
    ASSERT_TRUE(done.has_value()) << done.error().text;
  }
  // The reader loops until it sees this flag, so it must be set before the join.
  stop = true;
  reader.join();
  // Without at least one finished read, the zero bad reads below would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F(PositionStoreTest, FiveHundredPositionsInOneUpdate) {
  std::vector<model::Position> list;
  {
    auto lease = db().Acquire();
    ASSERT_TRUE(lease.has_value());
    auto tx = database::Transaction::BeginImmediate(**lease);
    ASSERT_TRUE(tx.has_value());
    auto stmt = (*lease)->Prepare(
        "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) "
        "VALUES (?, 1, 1.0, ?)");
    for (int i = 0; i < 500; ++i) {
      const std::string symbol = "S" + std::to_string(i);
      // The parity rule must match the one for the position's code below, or the final join would
      // miss rows.
      stmt->Bind(1, symbol).Bind(2, i % 2 == 0 ? usd_ : eur_);
      ASSERT_TRUE(stmt->Run().has_value());
      list.push_back(position(symbol, i % 2 == 0 ? "USD" : "EUR", i, 1.0 / 500, i * 2.0));
    }
    ASSERT_TRUE(tx->Commit().has_value());
  }
  update(list);
  auto listed = database::GetPositions(db());
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  ASSERT_EQ(listed->size(), 500u);
  // Counts the positions whose stored ids lead back to their own symbol and code. One wrong lookup
  // among the 500 would lower the count.
  EXPECT_EQ(rows("SELECT count(*) FROM position p JOIN companies c ON c.id = p.company_id "
                 "JOIN currencies cur ON cur.id = p.currency_id "
                 "WHERE c.symbol = p.symbol AND cur.code = p.currency_code"),
            (Rows{{"500"}}));
}

}  // namespace
