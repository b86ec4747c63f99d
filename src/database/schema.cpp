/*
 * Holds the table definitions as one SQL script and runs it on a leased connection when the
 * program starts. Every CREATE is conditional, so the script can run at each start, but for the
 * same reason it never alters a table that is already there. InitDB has to come before code that
 * uses these tables, and it does not return on failure.
 */
#include "database/schema.h"

#include <string>

#include "platform/log/log.h"

namespace database {

// IF NOT EXISTS goes by table name alone: a column or CHECK edited here reaches new files only,
// and existing ones need a migration. The order of the statements is free, since SQLite looks up a
// foreign key's parent when rows change, not at CREATE; position thus names companies before that
// table is created. The UNIQUE keys decide what counts as a duplicate: revenue_entries leaves out
// currency_id, so a second value for company 1, category 2, period 3 is refused even in another
// currency. product is an integer from 0 to 4 in trades and dividends but text in
// closed_positions.
const std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS currencies (
    id   INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS trades (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    symbol        TEXT    NOT NULL,
    currency_code TEXT    NOT NULL,
    shares        INTEGER NOT NULL,
    product       INTEGER NOT NULL CHECK(product IN (0, 1, 2, 3, 4)), -- added 4 for BondTrade
    type          INTEGER NOT NULL CHECK(type IN (0, 1)),             -- Buy=0, Sell=1 only; Dividend has its own table
    price         REAL    NOT NULL,
    traded_at     DATETIME NOT NULL
);

CREATE TABLE IF NOT EXISTS dividends (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    symbol        TEXT    NOT NULL,
    currency_code TEXT    NOT NULL,
    product       INTEGER NOT NULL CHECK(product IN (0, 1, 2, 3, 4)),
    value         REAL    NOT NULL,
    tax_amount    REAL    NOT NULL DEFAULT 0,
    tax_rate      REAL    NOT NULL DEFAULT 0,
    net_value     REAL    NOT NULL,
    payment_date  DATETIME NOT NULL
);

CREATE TABLE IF NOT EXISTS position (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id    INTEGER NOT NULL UNIQUE,
    symbol        TEXT    NOT NULL,
    currency_id   INTEGER NOT NULL,
    currency_code TEXT    NOT NULL,
    shares        INTEGER NOT NULL,
    weight        REAL    NOT NULL,
    cost_basis    REAL    NOT NULL,
    FOREIGN KEY (currency_id) REFERENCES currencies(id),
    FOREIGN KEY (company_id) REFERENCES companies(id)
);

CREATE TABLE IF NOT EXISTS companies (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    symbol             TEXT    NOT NULL UNIQUE,
    shares_outstanding INTEGER NOT NULL,
    price              REAL    NOT NULL,
    currency_id        INTEGER NOT NULL,
    FOREIGN KEY (currency_id) REFERENCES currencies(id)
);

CREATE TABLE IF NOT EXISTS periods (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    type       TEXT    NOT NULL CHECK(type IN ('Q', 'H', 'Y')),
    year       INTEGER NOT NULL,
    idx        INTEGER NOT NULL,
    start_date TEXT    NOT NULL,
    end_date   TEXT    NOT NULL,
    UNIQUE(type, year, idx)
);

CREATE TABLE IF NOT EXISTS category (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL,
    parent_id  INTEGER,
    name       TEXT    NOT NULL,
    FOREIGN KEY (company_id) REFERENCES companies(id),
    FOREIGN KEY (parent_id)  REFERENCES category(id),
    UNIQUE(company_id, name)
);

-- parent table
CREATE TABLE IF NOT EXISTS closed_positions (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    symbol        TEXT    NOT NULL,
    currency_code TEXT    NOT NULL,
    product       TEXT    NOT NULL,
    open_time     DATETIME NOT NULL,
    realized_gain REAL,
    tax_amount    REAL,
    holding_days  INTEGER
);

-- child table, one row per close lot
CREATE TABLE IF NOT EXISTS close_entries (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    closed_position_id INTEGER NOT NULL REFERENCES closed_positions(id),
    shares             INTEGER NOT NULL,
    in_price           REAL    NOT NULL,
    out_price          REAL    NOT NULL,
    gain_price         REAL    NOT NULL,
    close_time         DATETIME NOT NULL
);

CREATE TABLE IF NOT EXISTS revenue_entries (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id  INTEGER NOT NULL,
    currency_id INTEGER NOT NULL,
    category_id INTEGER NOT NULL,
    period_id   INTEGER NOT NULL,
    value       REAL    NOT NULL,
    FOREIGN KEY (company_id)  REFERENCES companies(id),
    FOREIGN KEY (currency_id) REFERENCES currencies(id),
    FOREIGN KEY (category_id) REFERENCES category(id),
    FOREIGN KEY (period_id)   REFERENCES periods(id),
    UNIQUE(company_id, category_id, period_id)
);
)sql";

void InitDB(DB& db) {
  auto conn = db.Acquire();
  // Fatal does not return, which is what makes the dereference of conn below valid.
  if (!conn) platform::logging::Fatal("Failed to create tables:" + conn.error().text);
  // The script goes through Exec because a prepared statement in SQLite holds just one statement.
  if (auto done = (*conn)->Exec(kSchema); !done) {
    platform::logging::Fatal("Failed to create tables:" + done.error().text);
  }
  // Reached only after the whole script has run.
  platform::logging::Stdout("Tables ready");
}

}  // namespace database
