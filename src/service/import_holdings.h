// What an import does to the holdings, said before it is stored: a sale
// larger than what is held at its date, a dividend while nothing is held.
#pragma once

#include <vector>

#include "model/market.h"
#include "model/trade.h"
#include "service/trade_import.h"

namespace service {

// Adds to the plan's warnings, for each of its sales that sells more than
// is held at its date (the stored trades and splits and the file's rows
// before it counted) "sells %s of %s held: opens a short of %s", and for
// each dividend paid while no shares are held "no shares of %s held on %s".
// `stored` are the stored trades with their ids.
void WarnAboutHoldings(const std::vector<model::Trade>& stored, const std::vector<model::Split>& storedSplits,
                       ImportPlan& plan);

}  // namespace service
