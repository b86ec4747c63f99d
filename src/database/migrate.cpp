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

}  // namespace

Status Migrate(DB& db) {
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
