// Trades together with their fees. A fee lives in trade_fees, one row per
// trade that has one, so the trades table and its statements stay as they
// are; a trade without a row there has fee 0.
#pragma once

#include <vector>

#include "database/pool.h"
#include "model/market.h"
#include "model/trade.h"

namespace database {

// Stores the trade as InsertTrade does and, when `fee` is not 0, its fee,
// in one transaction: either both are stored or neither. Returns the new
// trade's id. A failure carries the engine's text.
[[nodiscard]] Result<int64_t> InsertTradeWithFee(DB& db, const model::Trade& trade, double fee);

// Every stored trade with its id and fee, in date order: by instant
// (whatever offset each was stored with), equal instants by id.
[[nodiscard]] Result<std::vector<model::FeeTrade>> GetFeeTrades(DB& db);

}  // namespace database
