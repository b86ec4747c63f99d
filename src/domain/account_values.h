// The valuation's account figures: each account's cash and market value,
// and the interest and account costs, beside the one holdings valuation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/cash.h"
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

// The accounts of `in` at its date, folded beside the holdings fold: each
// trade up to the date goes through Apply (each symbol's in date order),
// in the same pass. Only the shares count for an account's market value,
// so each symbol keeps one exact share count per account, each split
// scaling it at the split's instant (a trade at that instant is in
// post-split terms). Codes without a rate go to `missingRates`.
// `currencies` and the trades applied must outlive the fold; `in` is read
// by the constructor (cash entries, splits) and by Finish.
class AccountFold {
 public:
  AccountFold(const ValuationInput& in, const MarketData& md,
              const std::unordered_map<std::string, std::string>& currencies, std::set<std::string>& missingRates);
  void Apply(const model::Trade& t);
  // The figures, with in.Dividends and the splits up to in.Date applied.
  AccountFigures Finish(const ValuationInput& in, const MarketData& md, std::set<std::string>& missingRates);

 private:
  struct SymbolShares {
    std::vector<Quantity> shares;  // by account slot
    std::string_view currency;     // the position's
    const std::vector<model::Split>* splits = nullptr;
    size_t next = 0;
    void SplitsUpTo(const Time& at);
  };
  const std::unordered_map<std::string, std::string>& currencies_;
  // Account slots: the input's accounts in order, then any other a trade
  // names. Few, so found by a scan.
  std::vector<int64_t> ids_;
  std::vector<char> tracks_;
  // Per slot, the balance its last trade moved: trades of several
  // accounts come interleaved.
  std::vector<std::pair<std::string_view, double*>> cashOf_;
  size_t slot_ = 0;
  std::optional<int64_t> first_;  // the first trade's account
  bool several_ = false;          // whether another account holds trades too
  std::unordered_map<std::string, std::vector<model::Split>> splitsOf_;  // date order
  std::unordered_map<std::string_view, SymbolShares> symbols_;
  SymbolShares* last_ = nullptr;
  std::string_view lastSymbol_;
  AccountBalances balances_;
  double interest_ = 0;
  double costs_ = 0;
};

// Puts the figures into `out`, whose totals are complete otherwise: the
// cash, interest, costs and net worth totals, and the accounts.
void AddAccountTotals(AccountFigures figures, Valuation& out);

}  // namespace domain
