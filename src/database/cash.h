// The cash entry store: deposits, withdrawals, interest, fees and taxes of
// the accounts.
#pragma once

#include <cstdint>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "model/account.h"

namespace database {

// Appends one entry; returns its id. Failures carry the engine's text.
[[nodiscard]] Result<int64_t> InsertCashEntry(DB& db, const model::CashEntry& entry);
[[nodiscard]] Status InsertCashEntry(Connection& conn, const model::CashEntry& entry);
// Every entry by date (the instant; equal instants by id).
[[nodiscard]] Result<std::vector<model::CashEntry>> GetCashEntries(Connection& conn);
[[nodiscard]] Result<std::vector<model::CashEntry>> GetCashEntries(DB& db);
// Replace or remove the entry `id`; false (and no change) when there is none.
[[nodiscard]] Result<bool> UpdateCashEntry(DB& db, int64_t id, const model::CashEntry& entry);
[[nodiscard]] Result<bool> DeleteCashEntry(DB& db, int64_t id);

}  // namespace database
