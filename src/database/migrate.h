// Schema changes made after the first release, keyed on PRAGMA user_version.
#pragma once

#include <string_view>

#include "database/pool.h"

namespace database {

// The user_version a fully migrated database carries. A file made by
// InitDB alone reads 0.
inline constexpr int kSchemaVersion = 7;

// Brings a database that InitDB has prepared up to kSchemaVersion, in one
// transaction: every migration above the stored user_version runs, then
// user_version is set. A database already at kSchemaVersion is left
// untouched, so a second start changes nothing. Existing rows are kept.
// On failure nothing has changed and the engine's text is returned;
// "database version %d is newer than this program (%d)" for a file a later
// build wrote.
//
// Migration 1: the tables prices, rates and trade_fees, and each existing
// company's price recorded as a stored price dated now.
// Migration 2: the table company_details.
// Migration 3: the table splits, and the column prices.from_company, set
// on the rows that came from a company's price (see migrate.cpp).
// Migration 4: the tables accounts, trade_accounts, dividend_accounts and
// cash_entries, and the default account "Main" in `baseCurrency` without
// cash tracking, to which every existing trade and dividend belongs.
// Migration 5: the table import_profiles.
// Migration 6: the table change_log with the triggers that fill it, and
// the index of trades by symbol.
// Each step runs on its own when user_version is below its number, so the
// numbers need not follow one another.
[[nodiscard]] Status Migrate(DB& db, std::string_view baseCurrency = "USD");

}  // namespace database
