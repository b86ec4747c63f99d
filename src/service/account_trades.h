// The trades and positions of some accounts, for the views that show the
// whole portfolio from the stored positions otherwise.
#pragma once

#include <string>
#include <vector>

#include "model/market.h"
#include "model/trade.h"
#include "platform/error.h"
#include "service/service.h"

namespace service {

struct AccountTrades {
  std::vector<model::Trade> Trades;  // by id
  std::vector<model::Split> Splits;  // of the symbols traded, by date
  // One per symbol traded that has a company, as the stored positions
  // are, in symbol order.
  std::vector<model::Position> Positions;
};

// The trades, splits and positions of the named accounts, read in one
// snapshot; 400 "account %q not found" for an unknown name. A failed read
// gives the store's text.
[[nodiscard]] platform::Result<AccountTrades> LoadAccountTrades(const Service& svc,
                                                                const std::vector<std::string>& accounts);

}  // namespace service
