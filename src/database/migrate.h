// Schema changes made after the first release, keyed on PRAGMA user_version.
#pragma once

#include "database/pool.h"

namespace database {

// The user_version a fully migrated database carries. A file made by
// InitDB alone reads 0.
inline constexpr int kSchemaVersion = 5;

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
// Migration 5: the table import_profiles.
[[nodiscard]] Status Migrate(DB& db);

}  // namespace database
