// Where a trade's fee is kept: table trade_fees (made by the first
// migration), one row per trade with a fee other than 0. These run on the
// caller's connection, inside its transaction.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/connection.h"

namespace database {

// Sets the fee of trade `id` (0 removes its row).
[[nodiscard]] Status WriteTradeFee(Connection& conn, int64_t id, double fee);
// Sets the fees of many trades at once; those of 0 are skipped (the
// trades are new and have none yet).
[[nodiscard]] Status WriteNewTradeFees(Connection& conn, const std::vector<std::pair<int64_t, double>>& fees);
// Every fee other than 0, by trade id.
[[nodiscard]] Result<std::unordered_map<int64_t, double>> ReadTradeFees(Connection& conn);

}  // namespace database
