/*
 * Checks importing trades, dividends and splits, changing single trades by ID, and copying the
 * database into another file. Trades built by the fixture's helpers go through InsertImport and
 * are read back as records or with plain SQL. Fees live in a table apart from the trades, so many
 * tests check that both stay in step. An import is all or nothing, and a large one may drop and
 * rebuild the index by symbol inside the same transaction.
 */
#include "database/trades.h"

#include <gtest/gtest.h>

#include "database/backup.h"
#include "database/change_log.h"
#include "database/migrate.h"
#include "database/dividends.h"
#include "temp_db.h"

namespace {

using platform::timetext::Time;

class TradeRecordsTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    // The base set-up creates only the first ten tables; trade_fees, splits and change_log come
    // from the migration, so it has to run before any import.
    ASSERT_TRUE(database::Migrate(db()).has_value());
  }

  static model::Trade trade(std::string symbol, int64_t shares, double price,
                            model::TradeType type = model::BuyType) {
    model::Trade t;
    t.Symbol = std::move(symbol);
    t.CurrencyCode = "EUR";
    t.Shares = shares;
    t.Type = type;
    t.Price = price;
    // Noon at an offset of 7200 seconds, that is +02:00, so a round trip that lost the offset
    // could be noticed.
    t.Date = Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 7200);
    return t;
  }

  // The fee argument replaces any fee already in the trade. The return converts the trade into the
  // import row, which holds either a trade or a dividend.
  static database::ImportRow row(model::Trade t, double fee = 0) {
    t.Fee = fee;
    return t;
  }
};

TEST_F(TradeRecordsTest, ImportStoresEveryRowInOrderWithFees) {
  model::Dividend d;
  d.Symbol = "SAP";
  d.CurrencyCode = "EUR";
  d.Value = 10;
  d.NetValue = 8.5;
  d.TaxAmount = 1.5;
  d.PaymentDate = Time::FromCivil(2024, 6, 1, 0, 0, 0, 0, 0);
  database::ImportRow dividend = d;
  // The dividend stands between the two trades, so rows of different kinds have to be taken apart
  // without changing the order of the trades.
  ASSERT_TRUE(database::InsertImport(db(), {row(trade("B", 1, 2), 0.5), dividend, row(trade("A", 3, 4))}));
  auto trades = database::GetTradeRecords(db());
  ASSERT_TRUE(trades.has_value()) << trades.error().text;
  ASSERT_EQ(trades->size(), 2u);
  EXPECT_EQ((*trades)[0].ID, 1);
  EXPECT_EQ((*trades)[0].Symbol, "B");
  EXPECT_EQ((*trades)[0].Fee, 0.5);
  EXPECT_EQ((*trades)[0].Date, Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 7200));
  EXPECT_EQ((*trades)[1].Symbol, "A");
  EXPECT_EQ((*trades)[1].Fee, 0);
  // Only the first trade has a row here: a fee of zero is not stored and is read back as 0.
  EXPECT_EQ(rows("SELECT trade_id, fee FROM trade_fees"), (std::vector<std::vector<std::string>>{{"1", "0.5"}}));
  auto dividends = database::GetDividendRecords(db());
  ASSERT_TRUE(dividends.has_value());
  ASSERT_EQ(dividends->size(), 1u);
  EXPECT_EQ((*dividends)[0].Dividend.NetValue, 8.5);
}

TEST_F(TradeRecordsTest, LongImportsKeepFileOrderIdsAndFeesAcrossStatements) {
  // Runs of trades and of fees longer than one statement's rows, broken by
  // a dividend.
  std::vector<database::ImportRow> in;
  for (int i = 0; i < 400; ++i) {
    if (i == 70) {
      model::Dividend d;
      d.Symbol = "DIV";
      d.CurrencyCode = "EUR";
      d.Value = 1;
      in.push_back(d);
    }
    // Every third trade has a fee that depends on its position, such as 3.5 for i = 3, so a fee
    // attached to the wrong trade would show.
    in.push_back(row(trade("S" + std::to_string(i), i + 1, 1), i % 3 == 0 ? i + 0.5 : 0));
  }
  ASSERT_TRUE(database::InsertImport(db(), in));
  auto trades = database::GetTradeRecords(db());
  ASSERT_TRUE(trades.has_value()) << trades.error().text;
  ASSERT_EQ(trades->size(), 400u);
  for (int i = 0; i < 400; ++i) {
    const auto& t = (*trades)[i];
    // The dividend placed before trade 70 uses up no trade ID, so the IDs run on without a gap.
    EXPECT_EQ(t.ID, i + 1);
    EXPECT_EQ(t.Symbol, "S" + std::to_string(i));
    EXPECT_EQ(t.Shares, i + 1);
    EXPECT_EQ(t.Fee, i % 3 == 0 ? i + 0.5 : 0) << i;
  }
  EXPECT_EQ(rows("SELECT count(*) FROM dividends"), (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(TradeRecordsTest, AFailingRowStoresNothing) {
  model::Trade bad = trade("C", 1, 1);
  bad.Product = static_cast<model::TradeProduct>(9);  // refused by the table's CHECK
  auto done = database::InsertImport(db(), {row(trade("A", 1, 1), 2), row(trade("B", 1, 1)), row(bad)});
  ASSERT_FALSE(done.has_value());
  // Rows are counted from zero, so the third one is row 2.
  EXPECT_TRUE(done.error().text.starts_with("row 2: CHECK constraint failed")) << done.error().text;
  // The two good rows before it are undone as well, together with the fee of the first.
  EXPECT_EQ(rows("SELECT count(*) FROM trades"), (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(rows("SELECT count(*) FROM trade_fees"), (std::vector<std::vector<std::string>>{{"0"}}));
  // A refusal inside a full statement names its rows.
  std::vector<database::ImportRow> many;
  for (int i = 0; i < 100; ++i) many.push_back(row(trade("M", 1, 1), 1));
  // The type column accepts only 0 and 1, so 5 is refused.
  std::get<model::Trade>(many[10]).Type = static_cast<model::TradeType>(5);
  auto batch = database::InsertImport(db(), many);
  ASSERT_FALSE(batch.has_value());
  // A full statement carries 64 rows and SQLite does not tell which one failed. Row 10 falls into
  // the first statement, so the message names rows 0 to 63.
  EXPECT_TRUE(batch.error().text.starts_with("rows 0 to 63: CHECK constraint failed")) << batch.error().text;
  EXPECT_EQ(rows("SELECT count(*) FROM trades"), (std::vector<std::vector<std::string>>{{"0"}}));
}

// Imports big beside the stored trades rebuild the index by symbol in their
// own transaction; it must come out as the migration made it, hold every
// trade, and survive a failure untouched.
class BulkImportIndex : public TradeRecordsTest {
 protected:
  using Rows = std::vector<std::vector<std::string>>;

  // Gives the stored CREATE text, or no rows if the index is missing, so one comparison covers
  // both its existence and its definition.
  Rows index() { return rows("SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = '" + std::string(database::kTradesBySymbol) + "'"); }
  // Uses at(), so a query without a row throws instead of reading out of range.
  std::string one(std::string_view sql) { return rows(sql).at(0).at(0); }

  // `n` trades over 7 symbols, every third with a fee.
  static std::vector<database::ImportRow> imported(int n) {
    std::vector<database::ImportRow> in;
    for (int i = 0; i < n; ++i) in.push_back(row(trade("S" + std::to_string(i % 7), i % 5 + 1, 2), i % 3 == 0 ? 1 : 0));
    return in;
  }

  void store(int n) {
    // The recursive query produces its first row before testing the limit, so a count of 0 would
    // still insert one trade.
    if (n == 0) return;
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
         ") INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
         "SELECT 'S' || (i % 3), 'EUR', 1, 0, 0, 1, '2024-01-01 00:00:00+00:00' FROM n");
  }
};

TEST_F(BulkImportIndex, ABigImportRebuildsTheIndexAsTheMigrationMadeIt) {
  const Rows migrated = index();
  ASSERT_EQ(migrated, (Rows{{std::string(database::kCreateTradesBySymbol)}}));
  struct Case {
    const char* name;
    int stored;
    int imported;
    bool rebuilt;  // the schema moved: the index was dropped and made again
  };
  // The last two cases sit on either side of the limit: 1024 beside 2048 is exactly half and
  // rebuilds, while beside 2049 it falls just short. The first stays one row under the size of a
  // bulk write.
  const Case cases[] = {
      {"short of a bulk write", 0, static_cast<int>(database::kQuietWriteRows) - 1, false},
      {"bulk into no trades", 0, 3000, true},
      {"bulk, half as many as stored", 2048, 1024, true},
      {"bulk, fewer than half as many", 2049, 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fees go first so that none is left pointing at a deleted trade.
    exec("DELETE FROM trade_fees; DELETE FROM trades");
    store(c.stored);
    // SQLite raises this number with each schema change, so dropping and making the index again
    // shows even though its text ends up the same.
    const std::string schema = one("PRAGMA schema_version");
    const std::string seq = one("SELECT coalesce(max(seq), 0) FROM change_log");
    // The trades are told apart from the stored ones by ID; coalesce gives 0 when nothing is
    // stored.
    const std::string lastID = one("SELECT coalesce(max(id), 0) FROM trades");
    ASSERT_TRUE(database::InsertImport(db(), imported(c.imported)));
    EXPECT_EQ(index(), migrated);
    EXPECT_EQ(one("PRAGMA schema_version") != schema, c.rebuilt);
    EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
    // Every trade is found through the index.
    EXPECT_EQ(one("SELECT count(*) FROM trades INDEXED BY " + std::string(database::kTradesBySymbol) + " WHERE symbol >= ''"),
              std::to_string(c.stored + c.imported));
    // Each full run of five trades adds 15 shares. For 1024 trades that is 204 runs with 3060
    // shares, plus 1 + 2 + 3 + 4 = 10 for the remaining four, 3070 in all.
    const int r = c.imported % 5;  // shares run 1 to 5
    EXPECT_EQ(rows("SELECT count(*), sum(shares), min(symbol), max(symbol) FROM trades WHERE id > " + lastID),
              (Rows{{std::to_string(c.imported), std::to_string(c.imported / 5 * 15 + r * (r + 1) / 2), "S0", "S6"}}));
    // Fees fall on positions 0, 3, 6 and so on, so the count is a third rounded up: 1024 trades
    // have 342.
    EXPECT_EQ(one("SELECT count(*) FROM trade_fees f JOIN trades t ON t.id = f.trade_id WHERE t.id > " + lastID),
              std::to_string((c.imported + 2) / 3));
    const Rows logged =
        rows("SELECT DISTINCT tbl, key FROM change_log WHERE seq > " + seq + " AND tbl <> 'trade_fees' ORDER BY 1, 2");
    // A bulk import leaves a single kind of mark with an empty key in the log, while a smaller one
    // logs the symbols it touched.
    if (c.imported >= static_cast<int>(database::kQuietWriteRows)) {
      EXPECT_EQ(logged, (Rows{{"bulk", ""}}));
    } else {
      Rows symbols;
      for (int i = 0; i < 7; ++i) symbols.push_back({"trades", "S" + std::to_string(i)});
      EXPECT_EQ(logged, symbols);
    }
  }
}

TEST_F(BulkImportIndex, AFailedBulkImportLeavesTheIndexAndTheRows) {
  const Rows migrated = index();
  store(10);
  const std::string schema = one("PRAGMA schema_version");
  const std::string seq = one("SELECT max(seq) FROM change_log");
  struct Case {
    const char* name;
    int badTrade;  // -1: none
    bool badSplit;
    const char* error;
  };
  // With 64 rows per statement, trade 1500 is in the one that starts at 23 * 64 = 1472 and ends at
  // 1535.
  const Case cases[] = {
      {"a trade refused midway", 1500, false, "rows 1472 to 1535: CHECK constraint failed"},
      {"a split refused after every trade went in", -1, true, "split 0: CHECK constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<database::ImportRow> in = imported(3000);
    if (c.badTrade >= 0) std::get<model::Trade>(in[c.badTrade]).Product = static_cast<model::TradeProduct>(9);
    std::vector<model::Split> splits;
    // Only symbol and date are set; the split's remaining defaults are refused by the table's
    // CHECK.
    if (c.badSplit) splits.push_back(model::Split{.Symbol = "S1", .Date = Time::FromCivil(2024, 6, 1, 0, 0, 0, 0, 0)});
    auto done = database::InsertImport(db(), in, splits);
    ASSERT_FALSE(done.has_value());
    EXPECT_TRUE(done.error().text.starts_with(c.error)) << done.error().text;
    EXPECT_EQ(index(), migrated);
    // Dropping an index is part of the transaction in SQLite, so the rollback restores the schema
    // version along with the rows.
    EXPECT_EQ(one("PRAGMA schema_version"), schema);
    EXPECT_EQ(one("SELECT count(*) FROM trades"), "10");
    EXPECT_EQ(one("SELECT count(*) FROM trade_fees"), "0");
    EXPECT_EQ(one("SELECT count(*) FROM splits"), "0");
    EXPECT_EQ(one("SELECT max(seq) FROM change_log"), seq);
    EXPECT_EQ(one("SELECT count(*) FROM change_log_quiet"), "0");
  }
  // And the next one goes through.
  ASSERT_TRUE(database::InsertImport(db(), imported(3000)));
  EXPECT_EQ(index(), migrated);
  // The 10 stored trades plus the 3000 imported ones, all reachable through the index.
  EXPECT_EQ(one("SELECT count(*) FROM trades INDEXED BY " + std::string(database::kTradesBySymbol) + " WHERE symbol >= ''"), "3010");
}

TEST_F(TradeRecordsTest, UpdateAndDeleteByIdWithTheirFees) {
  ASSERT_TRUE(database::InsertImport(db(), {row(trade("A", 1, 1), 1), row(trade("B", 2, 2), 2)}));
  // The new version has no fee, so the update also has to remove the fee row stored with the old
  // one.
  auto updated = database::UpdateTrade(db(), 2, trade("B", 5, 7, model::SellType));
  ASSERT_TRUE(updated.has_value()) << updated.error().text;
  EXPECT_TRUE(*updated);
  // Carries a fee on purpose: an ID without a trade must not leave a fee row behind.
  auto missing = database::UpdateTrade(db(), 9, [] { auto t = trade("X", 1, 1); t.Fee = 3; return t; }());
  ASSERT_TRUE(missing.has_value());
  // An absent ID is not an error: the call succeeds and its value says whether a row was changed.
  EXPECT_FALSE(*missing);
  EXPECT_EQ(rows("SELECT id, symbol, shares, type, price FROM trades ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "A", "1", "0", "1.0"}, {"2", "B", "5", "1", "7.0"}}));
  EXPECT_EQ(rows("SELECT trade_id, fee FROM trade_fees"), (std::vector<std::vector<std::string>>{{"1", "1.0"}}));
  auto deleted = database::DeleteTrade(db(), 1);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().text;
  EXPECT_TRUE(*deleted);
  EXPECT_FALSE(*database::DeleteTrade(db(), 1));
  EXPECT_EQ(rows("SELECT id FROM trades"), (std::vector<std::vector<std::string>>{{"2"}}));
  // The fee of trade 1 went with the trade.
  EXPECT_EQ(rows("SELECT count(*) FROM trade_fees"), (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(TradeRecordsTest, BackupRefusesAFileWithContent) {
  ASSERT_TRUE(database::InsertImport(db(), {row(trade("A", 1, 1))}));
  const auto copy = dir_ / "copy.db";
  ASSERT_TRUE(database::BackupInto(db(), copy.string()).has_value());
  // The target already holds the first copy, so it must be refused rather than overwritten.
  auto again = database::BackupInto(db(), copy.string());
  EXPECT_FALSE(again.has_value());
  auto opened = database::DB::Open(database::Options{.path = copy.string(), .foreignKeys = false});
  ASSERT_TRUE(opened.has_value());
  // The copy is opened as a database of its own, which shows that it is complete and still
  // readable after the refused second attempt.
  auto trades = database::GetTrades(**opened);
  ASSERT_TRUE(trades.has_value()) << trades.error().text;
  EXPECT_EQ(trades->size(), 1u);
  (*opened)->Close();
}

}  // namespace
