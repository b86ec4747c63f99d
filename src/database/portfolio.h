// The derived positions (trades and dividends have their own stores).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"

#include "database/pool.h"
#include "model/trade.h"

namespace database {

// All stored positions, in the order the engine returns them.
[[nodiscard]] Result<std::vector<model::Position>> GetPositions(DB& db);
[[nodiscard]] Result<std::vector<model::Position>> GetPositions(Connection& conn);

// Replaces the stored positions with `positions` in one transaction: either
// the whole list is stored or the table keeps what it held, and readers see
// one or the other, never a part. A CompanyID or CurrencyID of 0 is
// resolved from Symbol or CurrencyCode. Of two positions of one company the
// later wins. Failures: "failed to clear positions: %s",
// "could not find company %s: %s", "could not find currency %s: %s",
// "failed to upsert position %s: %s", "failed to commit positions: %s".
[[nodiscard]] Status UpdatePositions(DB& db, const std::vector<model::Position>& positions);

// UpdatePositions' work on the caller's connection, inside its transaction.
[[nodiscard]] Status ReplacePositions(Connection& conn, const std::vector<model::Position>& positions);

// Replaces the stored rows of `symbols` alone, inside the caller's
// transaction: a symbol with a position in `positions` gets that row (kept
// in place when its company's row exists), one without loses its rows;
// other symbols' rows stay untouched. Failures as for UpdatePositions.
[[nodiscard]] Status ReplacePositionsOf(Connection& conn, const std::vector<std::string>& symbols,
                                        const std::vector<model::Position>& positions);

}  // namespace database
