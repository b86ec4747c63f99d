#include "database/migrate.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "database/connection.h"
#include "database/statement.h"
#include "database/trades.h"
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

// What changed, by table and key (a symbol, a currency code, or '' for a
// table read whole), one row a change. Filled by triggers, so a write by
// any program (another server, the sqlite3 tool) shows in it; a reader
// that noted the last seq it saw re-reads only what moved since. No
// constraint a row could break: the statement that fires a trigger
// decides how the trigger's own conflicts resolve. The oldest rows are
// pruned by the program (see change_log.h). The index on trades lets one
// symbol's trades be read alone (the next version widens it).
constexpr std::string_view kMigration6 = R"sql(
CREATE TABLE IF NOT EXISTS change_log (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    tbl TEXT NOT NULL,
    key TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS trades_by_symbol ON trades(symbol);
-- A row here (only ever inside a bulk write's own transaction) stills the
-- triggers; the write logs one 'bulk' row instead.
CREATE TABLE IF NOT EXISTS change_log_quiet (on_ INTEGER);

CREATE TRIGGER IF NOT EXISTS trades_changed_insert AFTER INSERT ON trades WHEN NOT EXISTS (SELECT 1 FROM change_log_quiet) BEGIN
  INSERT INTO change_log (tbl, key) VALUES ('trades', NEW.symbol);
END;
CREATE TRIGGER IF NOT EXISTS trades_changed_update AFTER UPDATE ON trades WHEN NOT EXISTS (SELECT 1 FROM change_log_quiet) BEGIN
  INSERT INTO change_log (tbl, key) VALUES ('trades', OLD.symbol);
  INSERT INTO change_log (tbl, key) VALUES ('trades', NEW.symbol);
END;
CREATE TRIGGER IF NOT EXISTS trades_changed_delete AFTER DELETE ON trades WHEN NOT EXISTS (SELECT 1 FROM change_log_quiet) BEGIN
  INSERT INTO change_log (tbl, key) VALUES ('trades', OLD.symbol);
END;
CREATE TRIGGER IF NOT EXISTS trades_changed_replace BEFORE INSERT ON trades WHEN NOT EXISTS (SELECT 1 FROM change_log_quiet) BEGIN
  INSERT INTO change_log (tbl, key) SELECT 'trades', symbol FROM trades WHERE id = NEW.id;
END;
)sql";

// The other tables whose rows feed the positions or the valuation, each
// with the column its change is logged under ('' for the whole table). A
// fee or an account of a trade counts as a change of the trade's symbol.
// An INSERT OR REPLACE removes the row it replaces without firing the
// delete trigger, so where a row with the same id could carry another key
// a trigger before the insert logs the key of the row about to go.
struct LoggedTable {
  std::string_view table;
  std::string_view oldKey;
  std::string_view newKey;
  std::string_view keyColumn = {};
};
constexpr LoggedTable kLoggedTables[] = {
    {"splits", "OLD.symbol", "NEW.symbol", "symbol"},
    {"companies", "OLD.symbol", "NEW.symbol"},
    {"prices", "OLD.symbol", "NEW.symbol", "symbol"},
    {"dividends", "OLD.symbol", "NEW.symbol", "symbol"},
    {"rates", "OLD.code", "NEW.code", "code"},
    {"currencies", "''", "''"},
    {"position", "''", "''"},
    {"accounts", "''", "''"},
    {"cash_entries", "''", "''"},
    {"dividend_accounts", "''", "''"},
    {"trade_fees", "(SELECT symbol FROM trades WHERE id = OLD.trade_id)",
     "(SELECT symbol FROM trades WHERE id = NEW.trade_id)"},
    {"trade_accounts", "(SELECT symbol FROM trades WHERE id = OLD.trade_id)",
     "(SELECT symbol FROM trades WHERE id = NEW.trade_id)"},
};

constexpr std::string_view kUnlessQuiet = "WHEN NOT EXISTS (SELECT 1 FROM change_log_quiet)";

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

// The change log, its triggers and the index of trades by symbol. A key
// that reads as NULL (the fee of a trade already gone) logs nothing: the
// trade's own removal was logged.
Status migration6(Connection& conn) {
  if (auto done = conn.Exec(kMigration6); !done) return done;
  const auto logged = [](std::string_view key) {
    return fmt::format("INSERT INTO change_log (tbl, key) SELECT '{{0}}', k FROM (SELECT {} AS k) "
                       "WHERE k IS NOT NULL;",
                       key);
  };
  for (const LoggedTable& t : kLoggedTables) {
    const std::string onInsert = fmt::format(fmt::runtime(logged(t.newKey)), t.table);
    const std::string onDelete = fmt::format(fmt::runtime(logged(t.oldKey)), t.table);
    const std::string sql = fmt::format(
        "CREATE TRIGGER IF NOT EXISTS {0}_changed_insert AFTER INSERT ON {0} {3} BEGIN {1} END;\n"
        "CREATE TRIGGER IF NOT EXISTS {0}_changed_update AFTER UPDATE ON {0} {3} BEGIN {2} {1} END;\n"
        "CREATE TRIGGER IF NOT EXISTS {0}_changed_delete AFTER DELETE ON {0} {3} BEGIN {2} END;\n",
        t.table, onInsert, onDelete, kUnlessQuiet);
    if (auto done = conn.Exec(sql); !done) return done;
    if (t.keyColumn.empty()) continue;
    const std::string replaced = fmt::format(
        "CREATE TRIGGER IF NOT EXISTS {0}_changed_replace BEFORE INSERT ON {0} {2} BEGIN "
        "INSERT INTO change_log (tbl, key) SELECT '{0}', {1} FROM {0} WHERE id = NEW.id; END;\n",
        t.table, t.keyColumn, kUnlessQuiet);
    if (auto done = conn.Exec(replaced); !done) return done;
  }
  return {};
}

// The index by symbol with every column a symbol's read takes, in place of
// the one on the symbol alone. A file that has an index of that name
// already keeps it.
Status migration7(Connection& conn) {
  constexpr std::string_view kCreate = "CREATE INDEX ";
  static_assert(kCreateTradesBySymbol.starts_with(kCreate));
  return conn.Exec(fmt::format("DROP INDEX IF EXISTS trades_by_symbol; CREATE INDEX IF NOT EXISTS {};",
                               kCreateTradesBySymbol.substr(kCreate.size())));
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
  if (*version < 6) {
    if (auto done = migration6(**conn); !done) return done;
  }
  if (*version < 7) {
    if (auto done = migration7(**conn); !done) return done;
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
