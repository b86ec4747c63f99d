#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/migrate.h"
#include "database/trades.h"
#include "temp_db.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The fixture's file is what the first release made: InitDB alone.
class MigrateTest : public dbtest::TempDB {
 protected:
  void fillOldDatabase() {
    exec("INSERT INTO currencies (code, name) VALUES ('USD', 'US Dollar'), ('EUR', 'Euro');"
         "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES "
         "('AAPL', 100, 190.5, 1), ('SAP', 50, 180, 2), ('ZERO', 1, 0, 1);"
         "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) VALUES "
         "('AAPL', 'USD', 10, 0, 0, 150, '2024-01-02 10:00:00+00:00'),"
         "('SAP', 'EUR', 5, 0, 1, 120, '2024-02-03 09:00:00+01:00');"
         "INSERT INTO dividends (symbol, currency_code, product, value, net_value, payment_date) VALUES "
         "('AAPL', 'USD', 0, 2.5, 2.0, '2024-03-01 00:00:00+00:00');"
         "INSERT INTO position (company_id, symbol, currency_id, currency_code, shares, weight, cost_basis) "
         "VALUES (1, 'AAPL', 1, 'USD', 10, 0, 1500);");
  }

  // Every row of every table the first release has.
  Rows oldContent() {
    Rows all;
    for (const char* table : {"currencies", "trades", "dividends", "position", "companies", "periods",
                              "category", "closed_positions", "close_entries", "revenue_entries"}) {
      for (auto& row : rows(std::string("SELECT * FROM ") + table + " ORDER BY id")) {
        row.insert(row.begin(), table);
        all.push_back(std::move(row));
      }
    }
    return all;
  }
};

TEST_F(MigrateTest, OlderDatabaseKeepsEveryRowAndGainsTheNewTables) {
  fillOldDatabase();
  const Rows before = oldContent();
  EXPECT_EQ(rows("PRAGMA user_version"), (Rows{{"0"}}));

  auto done = database::Migrate(db());
  ASSERT_TRUE(done.has_value()) << done.error().text;

  EXPECT_EQ(oldContent(), before);
  EXPECT_EQ(rows("PRAGMA user_version"), (Rows{{std::to_string(database::kSchemaVersion)}}));
  for (const char* table : {"prices", "rates", "trade_fees", "company_details", "splits", "import_profiles"}) {
    EXPECT_EQ(rows(std::string("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '") +
                   table + "'"),
              (Rows{{"1"}}))
        << table;
  }
  // Each company's price as entered became a stored price dated now, at
  // UTC; a zero price is no observation.
  const Rows prices = rows("SELECT symbol, price, date FROM prices ORDER BY symbol");
  ASSERT_EQ(prices.size(), 2u);
  EXPECT_EQ(prices[0][0], "AAPL");
  EXPECT_EQ(prices[0][1], "190.5");
  EXPECT_EQ(prices[1][0], "SAP");
  EXPECT_EQ(prices[1][1], "180.0");
  EXPECT_TRUE(prices[0][2].ends_with("+00:00")) << prices[0][2];
  EXPECT_EQ(prices[0][2], prices[1][2]);
  // And they are marked as the companies' own prices.
  EXPECT_EQ(rows("SELECT count(*) FROM prices WHERE from_company = 1"), (Rows{{"2"}}));
}

// A file of the build before splits: the prices entered with a company are
// told apart from the dated ones where they can be, and only there.
TEST_F(MigrateTest, CompanyPricesAreMarkedWhereTheyCanBeToldApart) {
  fillOldDatabase();
  exec("CREATE TABLE prices (id INTEGER PRIMARY KEY AUTOINCREMENT, symbol TEXT NOT NULL, price REAL NOT NULL,"
       " date DATETIME NOT NULL, UNIQUE(symbol, date));"
       "CREATE TABLE rates (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL, rate REAL NOT NULL,"
       " date DATETIME NOT NULL, UNIQUE(code, date));"
       "CREATE TABLE trade_fees (trade_id INTEGER PRIMARY KEY REFERENCES trades(id) ON DELETE CASCADE,"
       " fee REAL NOT NULL);"
       "INSERT INTO prices (symbol, price, date) VALUES"
       " ('AAPL', 190.5, '2024-06-01 10:00:00.123456789+00:00'),"  // entered with the company
       " ('AAPL', 250, '2024-05-31 00:00:00+00:00'),"              // a close posted afterwards
       " ('AAPL', 251, '2024-06-02 08:00:00.5+00:00'),"            // a later price posted without a date
       " ('SAP', 180, '2024-06-01 00:00:00+00:00');"               // first, but a whole day: a stored price
       "PRAGMA user_version = 1;");
  ASSERT_TRUE(database::Migrate(db()).has_value());
  EXPECT_EQ(rows("SELECT symbol, price, from_company FROM prices ORDER BY id"),
            (Rows{{"AAPL", "190.5", "1"}, {"AAPL", "250.0", "0"}, {"AAPL", "251.0", "0"}, {"SAP", "180.0", "0"}}));
  EXPECT_EQ(rows("SELECT count(*) FROM splits"), (Rows{{"0"}}));
}

TEST_F(MigrateTest, SecondStartChangesNothing) {
  fillOldDatabase();
  ASSERT_TRUE(database::Migrate(db()).has_value());
  exec("INSERT INTO trade_fees (trade_id, fee) VALUES (1, 1.5)");
  const Rows schema = rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
  const Rows prices = rows("SELECT * FROM prices ORDER BY id");
  const Rows fees = rows("SELECT * FROM trade_fees");
  const Rows old = oldContent();

  // A second start runs InitDB and the migration again.
  testing::internal::CaptureStdout();
  database::InitDB(db());
  (void)testing::internal::GetCapturedStdout();
  auto again = database::Migrate(db());
  ASSERT_TRUE(again.has_value()) << again.error().text;

  EXPECT_EQ(rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), schema);
  EXPECT_EQ(rows("SELECT * FROM prices ORDER BY id"), prices);
  EXPECT_EQ(rows("SELECT * FROM trade_fees"), fees);
  EXPECT_EQ(oldContent(), old);
  EXPECT_EQ(rows("PRAGMA user_version"), (Rows{{std::to_string(database::kSchemaVersion)}}));
}

TEST_F(MigrateTest, FeeRowsFollowTheirTrade) {
  fillOldDatabase();
  ASSERT_TRUE(database::Migrate(db()).has_value());
  exec("INSERT INTO trade_fees (trade_id, fee) VALUES (1, 1.5)");
  auto lease = db_->Acquire();
  ASSERT_TRUE(lease.has_value());
  EXPECT_FALSE((*lease)->Exec("INSERT INTO trade_fees (trade_id, fee) VALUES (99, 1)").has_value());
  exec("DELETE FROM trades WHERE id = 1");
  EXPECT_EQ(rows("SELECT count(*) FROM trade_fees"), (Rows{{"0"}}));
}

TEST_F(MigrateTest, FirstVersionGainsCompanyDetailsKeepingItsRows) {
  fillOldDatabase();
  // What the first migrating release left: its tables, version 1.
  exec("CREATE TABLE prices (id INTEGER PRIMARY KEY AUTOINCREMENT, symbol TEXT NOT NULL, price REAL NOT NULL, "
       "date DATETIME NOT NULL, UNIQUE(symbol, date));"
       "CREATE TABLE rates (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL, rate REAL NOT NULL, "
       "date DATETIME NOT NULL, UNIQUE(code, date));"
       "CREATE TABLE trade_fees (trade_id INTEGER PRIMARY KEY REFERENCES trades(id) ON DELETE CASCADE, "
       "fee REAL NOT NULL);"
       "INSERT INTO prices (symbol, price, date) VALUES ('AAPL', 191, '2024-06-03 00:00:00+00:00');"
       "INSERT INTO trade_fees (trade_id, fee) VALUES (1, 2.5);"
       "PRAGMA user_version = 1;");
  const Rows before = oldContent();
  const Rows prices = rows("SELECT id, symbol, price, date FROM prices");
  ASSERT_TRUE(database::Migrate(db()).has_value());
  EXPECT_EQ(oldContent(), before);
  EXPECT_EQ(rows("SELECT id, symbol, price, date FROM prices"), prices);
  EXPECT_EQ(rows("SELECT * FROM trade_fees"), (Rows{{"1", "2.5"}}));
  EXPECT_EQ(rows("SELECT count(*) FROM company_details"), (Rows{{"0"}}));
  EXPECT_EQ(rows("PRAGMA user_version"), (Rows{{std::to_string(database::kSchemaVersion)}}));
}

TEST_F(MigrateTest, OlderRowsJoinTheDefaultAccountInTheBaseCurrency) {
  fillOldDatabase();
  const Rows before = oldContent();
  ASSERT_TRUE(database::Migrate(db(), "EUR").has_value());
  EXPECT_EQ(oldContent(), before);
  EXPECT_EQ(rows("SELECT name, currency_code, cash, is_default FROM accounts"), (Rows{{"Main", "EUR", "0", "1"}}));
  // No trade or dividend is filed anywhere: all of them are the default account's.
  EXPECT_EQ(rows("SELECT count(*) FROM trade_accounts"), (Rows{{"0"}}));
  EXPECT_EQ(rows("SELECT count(*) FROM dividend_accounts"), (Rows{{"0"}}));
  // A second run adds no second default account, whatever the base currency now is.
  exec("PRAGMA user_version = 3");
  ASSERT_TRUE(database::Migrate(db(), "USD").has_value());
  EXPECT_EQ(rows("SELECT name, currency_code FROM accounts"), (Rows{{"Main", "EUR"}}));
  // An account's rows go with a trade it files.
  exec("INSERT INTO accounts (name, currency_code) VALUES ('Broker', 'EUR');"
       "INSERT INTO trade_accounts (trade_id, account_id) VALUES (1, 2)");
  exec("DELETE FROM trades WHERE id = 1");
  EXPECT_EQ(rows("SELECT count(*) FROM trade_accounts"), (Rows{{"0"}}));
}

TEST_F(MigrateTest, ADatabaseOfTheMigrationBeforeGainsTheProfilesAndKeepsItsRows) {
  fillOldDatabase();
  ASSERT_TRUE(database::Migrate(db()).has_value());
  exec("DROP TABLE import_profiles; PRAGMA user_version = 4");
  const Rows before = oldContent();
  auto done = database::Migrate(db());
  ASSERT_TRUE(done.has_value()) << done.error().text;
  EXPECT_EQ(oldContent(), before);
  EXPECT_EQ(rows("SELECT count(*) FROM import_profiles"), (Rows{{"0"}}));
}

// A file of the version before has the index on the symbol alone: it
// gives way to the one a symbol's read is answered from, rows kept.
TEST_F(MigrateTest, TheIndexBySymbolIsWidenedWithRowsKept) {
  fillOldDatabase();
  ASSERT_TRUE(database::Migrate(db()).has_value());
  exec("DROP INDEX " + std::string(database::kTradesBySymbol) +
       "; CREATE INDEX trades_by_symbol ON trades(symbol); PRAGMA user_version = 6");
  const Rows before = oldContent();
  auto done = database::Migrate(db());
  ASSERT_TRUE(done.has_value()) << done.error().text;
  EXPECT_EQ(oldContent(), before);
  EXPECT_EQ(rows("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'trades'"),
            (Rows{{std::string(database::kTradesBySymbol), std::string(database::kCreateTradesBySymbol)}}));
  EXPECT_EQ(rows("PRAGMA integrity_check"), (Rows{{"ok"}}));
}

TEST_F(MigrateTest, NewerDatabaseIsRefusedUntouched) {
  exec("PRAGMA user_version = 99");
  auto done = database::Migrate(db());
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text,
            "database version 99 is newer than this program (" + std::to_string(database::kSchemaVersion) + ")");
  EXPECT_EQ(rows("SELECT count(*) FROM sqlite_master WHERE name = 'prices'"), (Rows{{"0"}}));
}

}  // namespace
