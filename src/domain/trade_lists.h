// The shapes a list of trades is handed over in besides one vector: one
// shared list a symbol as the kept state holds them, and a list of
// pointers that reads them in place.
#pragma once

#include <memory>
#include <vector>

#include "model/trade.h"

namespace domain {

// One symbol's trades in date order (instant, then id), shared between
// readers; the list is never changed, so its address names its content.
using TradeGroup = std::shared_ptr<const std::vector<model::Trade>>;

// Trades read where they are, in the order of the list they stand for.
using TradeRefs = std::vector<const model::Trade*>;

// An item of either kind of list, as the trade it is or points to.
inline const model::Trade& TradeOf(const model::Trade& t) { return t; }
inline const model::Trade& TradeOf(const model::Trade* t) { return *t; }

// The groups' trades in group order, or a list's in its order.
TradeRefs RefsOf(const std::vector<TradeGroup>& groups);
TradeRefs RefsOf(const std::vector<model::Trade>& trades);

}  // namespace domain
