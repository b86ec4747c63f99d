#include "database/migrate.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "database/connection.h"
#include "database/statement.h"
#include "platform/timetext/stored.h"
#include "platform/timetext/time.h"

namespace database {
namespace {

// Price and rate dates are stored at UTC, so that one instant has one text
// (the UNIQUE clauses then mean "same instant") and text order is time order.
constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE IF NOT EXISTS prices (
    id     INTEGER PRIMARY KEY AUTOINCREMENT,
    symbol TEXT     NOT NULL,
    price  REAL     NOT NULL,
    date   DATETIME NOT NULL,
    UNIQUE(symbol, date)
);

CREATE TABLE IF NOT EXISTS rates (
    id   INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT     NOT NULL,
    rate REAL     NOT NULL,
    date DATETIME NOT NULL,
    UNIQUE(code, date)
);

CREATE TABLE IF NOT EXISTS trade_fees (
    trade_id INTEGER PRIMARY KEY REFERENCES trades(id) ON DELETE CASCADE,
    fee      REAL NOT NULL
);
)sql";

// Details beside each company; a company without a row has none.
constexpr std::string_view kMigration2 = R"sql(
CREATE TABLE IF NOT EXISTS company_details (
    company_id   INTEGER PRIMARY KEY REFERENCES companies(id) ON DELETE CASCADE,
    name         TEXT NOT NULL DEFAULT '',
    quote_symbol TEXT NOT NULL DEFAULT '',
    sector       TEXT NOT NULL DEFAULT '',
    country      TEXT NOT NULL DEFAULT '',
    asset_class  TEXT NOT NULL DEFAULT ''
);
)sql";

// Saved column mappings for the CSV import, each with the header it was
// made for (both JSON texts).
constexpr std::string_view kMigration5 = R"sql(
CREATE TABLE IF NOT EXISTS import_profiles (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    name       TEXT     NOT NULL UNIQUE,
    header     TEXT     NOT NULL,
    mapping    TEXT     NOT NULL,
    created_at DATETIME NOT NULL
);
)sql";

// A company's price as entered is its first price observation. Prices that
// are not positive numbers say nothing about a value and are left out.
constexpr std::string_view kRecordCompanyPrices =
    "INSERT INTO prices (symbol, price, date) "
    "SELECT symbol, price, ? FROM companies WHERE price > 0 "
    "ON CONFLICT(symbol, date) DO NOTHING";

// Stock splits: every `ratio_from` old shares of `symbol` become `ratio_to`
// new ones at `date` (UTC, like prices). And the prices that were entered
// with a company, marked so that they rank below every dated price: the
// company's price as entered, dated when it was added, would otherwise
// hide a close posted afterwards for an earlier day.
constexpr std::string_view kMigration3 = R"sql(
CREATE TABLE IF NOT EXISTS splits (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    symbol     TEXT     NOT NULL,
    date       DATETIME NOT NULL,
    ratio_from INTEGER  NOT NULL CHECK(ratio_from > 0),
    ratio_to   INTEGER  NOT NULL CHECK(ratio_to > 0),
    CHECK(ratio_from <> ratio_to)
);

ALTER TABLE prices ADD COLUMN from_company INTEGER NOT NULL DEFAULT 0;
)sql";

// Which old rows came from a company: a price can only be stored for a
// company that exists, so the one entered with it is its symbol's first
// row, and it was dated "now", which has a fraction of a second; a dated
// price posted by hand rarely has. A row that fails either test counts as
// a stored price.
constexpr std::string_view kMarkCompanyPrices =
    "UPDATE prices SET from_company = 1 "
    "WHERE id IN (SELECT min(id) FROM prices GROUP BY symbol) AND instr(date, '.') > 0";
// Accounts and their cash. Trades and dividends name their account in side
// tables, so the design's tables and statements stay as they are; a trade
// or dividend without a row there belongs to the default account, which
// every older row thus joins with its figures unchanged.
constexpr std::string_view kMigration4 = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    name          TEXT    NOT NULL UNIQUE,
    currency_code TEXT    NOT NULL,
    cash          INTEGER NOT NULL DEFAULT 0 CHECK(cash IN (0, 1)),
    is_default    INTEGER NOT NULL DEFAULT 0 CHECK(is_default IN (0, 1))
);
CREATE UNIQUE INDEX IF NOT EXISTS accounts_one_default ON accounts(is_default) WHERE is_default = 1;

CREATE TABLE IF NOT EXISTS trade_accounts (
    trade_id   INTEGER PRIMARY KEY REFERENCES trades(id) ON DELETE CASCADE,
    account_id INTEGER NOT NULL REFERENCES accounts(id)
);

CREATE TABLE IF NOT EXISTS dividend_accounts (
    dividend_id INTEGER PRIMARY KEY REFERENCES dividends(id) ON DELETE CASCADE,
    account_id  INTEGER NOT NULL REFERENCES accounts(id)
);

CREATE TABLE IF NOT EXISTS cash_entries (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id    INTEGER  NOT NULL REFERENCES accounts(id),
    type          TEXT     NOT NULL CHECK(type IN ('deposit', 'withdrawal', 'interest', 'fee', 'tax')),
    amount        REAL     NOT NULL,
    currency_code TEXT     NOT NULL,
    date          DATETIME NOT NULL,
    note          TEXT     NOT NULL DEFAULT ''
);
)sql";

constexpr std::string_view kAddDefaultAccount =
    "INSERT INTO accounts (name, currency_code, cash, is_default) "
    "SELECT 'Main', ?, 0, 1 WHERE NOT EXISTS (SELECT 1 FROM accounts WHERE is_default = 1)";

Result<int> userVersion(Connection& conn) {
  auto stmt = conn.Prepare("PRAGMA user_version");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = stmt->Step();
  if (!row) return std::unexpected(std::move(row.error()));
  return *row ? static_cast<int>(stmt->ColumnInt(0)) : 0;
}

Status migration1(Connection& conn) {
  if (auto done = conn.Exec(kMigration1); !done) return done;
  auto stmt = conn.Prepare(kRecordCompanyPrices);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, platform::timetext::Time::Now());
  return stmt->Run();
}

Status migration3(Connection& conn) {
  if (auto done = conn.Exec(kMigration3); !done) return done;
  return conn.Exec(kMarkCompanyPrices);
}

Status migration4(Connection& conn, std::string_view baseCurrency) {
  if (auto done = conn.Exec(kMigration4); !done) return done;
  auto stmt = conn.Prepare(kAddDefaultAccount);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, baseCurrency);
  return stmt->Run();
}

}  // namespace

Status Migrate(DB& db, std::string_view baseCurrency) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  // Checked before taking the write lock, so a current database is only read.
  auto before = userVersion(**conn);
  if (!before) return std::unexpected(std::move(before.error()));
  if (*before == kSchemaVersion) return {};
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Read again under the lock: another process may have migrated meanwhile.
  auto version = userVersion(**conn);
  if (!version) return std::unexpected(std::move(version.error()));
  if (*version > kSchemaVersion) {
    return platform::Fail(fmt::format("database version {} is newer than this program ({})",
                                      *version, kSchemaVersion));
  }
  if (*version < 1) {
    if (auto done = migration1(**conn); !done) return done;
  }
  if (*version < 2) {
    if (auto done = (*conn)->Exec(kMigration2); !done) return done;
  }
  if (*version < 3) {
    if (auto done = migration3(**conn); !done) return done;
  }
  if (*version < 4) {
    if (auto done = migration4(**conn, baseCurrency); !done) return done;
  }
  if (*version < 5) {
    if (auto done = (*conn)->Exec(kMigration5); !done) return done;
  }
  if (*version < kSchemaVersion) {
    // PRAGMA takes no parameters; the value is this program's constant.
    if (auto done = (*conn)->Exec(fmt::format("PRAGMA user_version = {}", kSchemaVersion));
        !done) {
      return done;
    }
  }
  return tx->Commit();
}

}  // namespace database
