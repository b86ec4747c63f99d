// Folding the trade list into one position per symbol.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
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

// The same fold one trade at a time, for trades read as they are scanned:
// after Add for each trade in order, Positions() gives what FoldPositions
// gives for that list. Add copies what it keeps; its texts need not outlive it.
class PositionFold {
 public:
  PositionFold();
  ~PositionFold();
  PositionFold(const PositionFold&) = delete;
  PositionFold& operator=(const PositionFold&) = delete;

  void Add(std::string_view symbol, std::string_view currencyCode, int64_t shares,
           model::TradeType type, double price);
  std::vector<model::Position> Positions() const;

 private:
  struct Holdings;
  std::unique_ptr<Holdings> holdings_;
};

}  // namespace service
