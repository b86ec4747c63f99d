// Where a trade's fee is kept: table trade_fees, one row per trade with a
// fee other than 0. These run on the caller's connection, inside its
// transaction.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "database/connection.h"

namespace database {

// Sets the fee of trade `id` (0 removes its row).
[[nodiscard]] Status WriteTradeFee(Connection& conn, int64_t id, double fee);
// Every fee other than 0, by trade id.
[[nodiscard]] Result<std::unordered_map<int64_t, double>> ReadTradeFees(Connection& conn);

}  // namespace database
