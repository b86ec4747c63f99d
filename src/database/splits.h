// The split store: one row of `splits` per stock split.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "model/market.h"

namespace database {

// Stores the split (its date at UTC) and returns its id. The table's CHECK
// clauses refuse a ratio that is not two different positive integers. A
// failure carries the engine's text.
[[nodiscard]] Result<int64_t> InsertSplit(DB& db, const model::Split& split);
[[nodiscard]] Result<int64_t> InsertSplit(Connection& conn, const model::Split& split);

// The splits of `symbol`, or of every symbol when none is given, by date
// (then id), each date at UTC.
[[nodiscard]] Result<std::vector<model::Split>> GetSplits(DB& db,
                                                          std::optional<std::string_view> symbol = std::nullopt);
[[nodiscard]] Result<std::vector<model::Split>> GetSplits(Connection& conn,
                                                          std::optional<std::string_view> symbol = std::nullopt);

// Removes the split `id`; false when there is none.
[[nodiscard]] Result<bool> DeleteSplit(DB& db, int64_t id);

}  // namespace database
