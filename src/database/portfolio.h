// The derived positions (trades and dividends have their own stores).
#pragma once

#include <string_view>
#include <vector>

#include "database/pool.h"
#include "model/trade.h"

namespace database {

// All stored positions, in the order the engine returns them.
[[nodiscard]] Result<std::vector<model::Position>> GetPositions(DB& db);

// Replaces the stored positions with `positions` in one transaction: either
// the whole list is stored or the table keeps what it held, and readers see
// one or the other, never a part. A CompanyID or CurrencyID of 0 is
// resolved from Symbol or CurrencyCode. Of two positions of one company the
// later wins. Failures: "failed to clear positions: %s",
// "could not find company %s: %s", "could not find currency %s: %s",
// "failed to upsert position %s: %s", "failed to commit positions: %s".
[[nodiscard]] Status UpdatePositions(DB& db, const std::vector<model::Position>& positions);

}  // namespace database
