#include "database/trades.h"

#include <gtest/gtest.h>

#include "database/backup.h"
#include "database/migrate.h"
#include "database/dividends.h"
#include "temp_db.h"

namespace {

using platform::timetext::Time;

class TradeRecordsTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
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
    t.Date = Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 7200);
    return t;
  }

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
    in.push_back(row(trade("S" + std::to_string(i), i + 1, 1), i % 3 == 0 ? i + 0.5 : 0));
  }
  ASSERT_TRUE(database::InsertImport(db(), in));
  auto trades = database::GetTradeRecords(db());
  ASSERT_TRUE(trades.has_value()) << trades.error().text;
  ASSERT_EQ(trades->size(), 400u);
  for (int i = 0; i < 400; ++i) {
    const auto& t = (*trades)[i];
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
  EXPECT_TRUE(done.error().text.starts_with("row 2: CHECK constraint failed")) << done.error().text;
  EXPECT_EQ(rows("SELECT count(*) FROM trades"), (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(rows("SELECT count(*) FROM trade_fees"), (std::vector<std::vector<std::string>>{{"0"}}));
  // A refusal inside a full statement names its rows.
  std::vector<database::ImportRow> many;
  for (int i = 0; i < 100; ++i) many.push_back(row(trade("M", 1, 1), 1));
  std::get<model::Trade>(many[10]).Type = static_cast<model::TradeType>(5);
  auto batch = database::InsertImport(db(), many);
  ASSERT_FALSE(batch.has_value());
  EXPECT_TRUE(batch.error().text.starts_with("rows 0 to 63: CHECK constraint failed")) << batch.error().text;
  EXPECT_EQ(rows("SELECT count(*) FROM trades"), (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(TradeRecordsTest, UpdateAndDeleteByIdWithTheirFees) {
  ASSERT_TRUE(database::InsertImport(db(), {row(trade("A", 1, 1), 1), row(trade("B", 2, 2), 2)}));
  auto updated = database::UpdateTrade(db(), 2, trade("B", 5, 7, model::SellType));
  ASSERT_TRUE(updated.has_value()) << updated.error().text;
  EXPECT_TRUE(*updated);
  auto missing = database::UpdateTrade(db(), 9, [] { auto t = trade("X", 1, 1); t.Fee = 3; return t; }());
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(*missing);
  EXPECT_EQ(rows("SELECT id, symbol, shares, type, price FROM trades ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "A", "1", "0", "1.0"}, {"2", "B", "5", "1", "7.0"}}));
  EXPECT_EQ(rows("SELECT trade_id, fee FROM trade_fees"), (std::vector<std::vector<std::string>>{{"1", "1.0"}}));
  auto deleted = database::DeleteTrade(db(), 1);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().text;
  EXPECT_TRUE(*deleted);
  EXPECT_FALSE(*database::DeleteTrade(db(), 1));
  EXPECT_EQ(rows("SELECT id FROM trades"), (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_EQ(rows("SELECT count(*) FROM trade_fees"), (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(TradeRecordsTest, BackupRefusesAFileWithContent) {
  ASSERT_TRUE(database::InsertImport(db(), {row(trade("A", 1, 1))}));
  const auto copy = dir_ / "copy.db";
  ASSERT_TRUE(database::BackupInto(db(), copy.string()).has_value());
  auto again = database::BackupInto(db(), copy.string());
  EXPECT_FALSE(again.has_value());
  auto opened = database::DB::Open(database::Options{.path = copy.string(), .foreignKeys = false});
  ASSERT_TRUE(opened.has_value());
  auto trades = database::GetTrades(**opened);
  ASSERT_TRUE(trades.has_value()) << trades.error().text;
  EXPECT_EQ(trades->size(), 1u);
  (*opened)->Close();
}

}  // namespace
