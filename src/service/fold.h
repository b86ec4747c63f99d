// Folding the trade list into one position per symbol.
#pragma once

#include <vector>

#include "model/trade.h"

namespace service {

// One position per distinct symbol (compared byte for byte), in no defined
// order, from `trades` taken in the given order. Shares are the signed sum
// (buys add, every other type subtracts). The cost basis follows the
// average-cost method on price x shares: trades on the position's side, or
// from flat, add price x signed shares; a trade against it first closes up
// to the held quantity at the average cost, and what is left after crossing
// zero opens the other side at the trade price. A flat position keeps cost
// basis 0. CurrencyCode is that of the symbol's last trade; CompanyID,
// CurrencyID and Weight are 0.
std::vector<model::Position> FoldPositions(const std::vector<model::Trade>& trades);

}  // namespace service
