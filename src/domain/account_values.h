// The valuation's account figures: each account's cash and market value,
// and the interest and account costs, beside the one holdings valuation.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/valuation.h"

namespace domain {

class MarketData;

struct AccountFigures {
  std::vector<AccountValue> accounts;
  // When one account holds every trade, its place in `accounts`: its
  // market value is the portfolio's, and no fold by account is needed.
  std::optional<size_t> soleHolder;
  double interest = 0;
  double costs = 0;
};

// The accounts of `in` at its date, from `trades` (those up to the date,
// each symbol's in date order), in.Dividends and in.Cash. Codes without a
// rate go to `missingRates`.
AccountFigures ValueAccounts(const ValuationInput& in, const std::vector<model::Trade>& trades,
                             const MarketData& md, const std::unordered_map<std::string, std::string>& currencies,
                             std::set<std::string>& missingRates);

// Puts the figures into `out`, whose totals are complete otherwise: the
// cash, interest, costs and net worth totals, and the accounts.
void AddAccountTotals(AccountFigures figures, Valuation& out);

}  // namespace domain
