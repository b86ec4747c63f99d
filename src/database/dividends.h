// Reading the stored dividends back.
#pragma once

#include <vector>

#include "database/pool.h"
#include "model/trade.h"

namespace database {

// Every stored dividend, by payment date (the instant; equal instants in
// the order they were stored). A failure carries the engine's text.
[[nodiscard]] Result<std::vector<model::Dividend>> GetDividends(DB& db);

}  // namespace database
