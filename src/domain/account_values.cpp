#include "domain/account_values.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "domain/cash.h"
#include "domain/holdings.h"
#include "domain/market_data.h"

namespace domain {
namespace {

// Each account's positions valued by themselves: the shares each holds, by
// the holdings fold, at the valuation date's prices and rates.
// Empty when fewer than two accounts hold trades; `sole` is then the one
// that does, if any.
std::unordered_map<int64_t, double> marketValues(const ValuationInput& in, const std::vector<model::Trade>& trades,
                                                 const MarketData& md,
                                                 const std::unordered_map<std::string, std::string>& currencies,
                                                 std::optional<int64_t>& sole) {
  std::unordered_map<int64_t, double> out;
  if (trades.empty()) return out;
  const int64_t first = trades.front().AccountID;
  if (std::all_of(trades.begin(), trades.end(), [&](const model::Trade& t) { return t.AccountID == first; })) {
    sole = first;
    return out;
  }
  std::unordered_map<int64_t, std::unique_ptr<Holdings>> folds;
  for (const model::Trade& t : trades) {
    auto& fold = folds[t.AccountID];
    if (!fold) fold = std::make_unique<Holdings>(HoldingsOptions{.currencies = &currencies}, in.Splits);
    fold->Apply(t);
  }
  for (auto& [account, fold] : folds) {
    fold->SplitsUpTo(in.Date);
    double sum = 0;
    for (const auto& [symbol, book] : fold->Books()) {
      if (book->shares.Sign() == 0) continue;
      const auto quote = md.PriceAt(symbol, in.Date);
      const auto rate = md.RateAt(book->currency, in.Date);
      if (quote && rate) sum += book->shares.ToDouble() * quote->Price * *rate;
    }
    out[account] = sum;
  }
  return out;
}

}  // namespace

AccountFigures ValueAccounts(const ValuationInput& in, const std::vector<model::Trade>& trades,
                             const MarketData& md, const std::unordered_map<std::string, std::string>& currencies,
                             std::set<std::string>& missingRates) {
  AccountFigures out;
  for (const model::CashEntry& e : in.Cash) {
    if (e.Date.After(in.Date)) continue;
    const bool income = e.Type == model::CashType::Interest;
    if (!income && e.Type != model::CashType::Fee && e.Type != model::CashType::Tax) continue;
    const auto amount = md.Convert(e.Amount, e.CurrencyCode, in.BaseCurrency, e.Date);
    if (!amount) {
      missingRates.insert(e.CurrencyCode);
      continue;
    }
    (income ? out.interest : out.costs) += *amount;
  }

  const auto tracked = CashAccounts(in.Accounts);
  const auto balances = CashBalances(tracked, in.Cash, trades, in.Dividends, in.Date);
  std::optional<int64_t> sole;
  const auto values = marketValues(in, trades, md, currencies, sole);
  for (const model::Account& a : in.Accounts) {
    if (sole == a.ID) out.soleHolder = out.accounts.size();
    AccountValue& v = out.accounts.emplace_back();
    v.Name = a.Name;
    v.CurrencyCode = a.CurrencyCode;
    v.TracksCash = a.Cash;
    if (auto it = values.find(a.ID); it != values.end()) v.MarketValueBase = it->second;
    if (!a.Cash) continue;
    if (auto it = balances.find(a.ID); it != balances.end()) v.Cash = it->second;
    v.CashBase = SumIn(md, v.Cash, in.BaseCurrency, in.Date, missingRates);
  }
  return out;
}

void AddAccountTotals(AccountFigures figures, Valuation& out) {
  ValuationTotals& totals = out.Totals;
  totals.Interest = figures.interest;
  totals.AccountCosts = figures.costs;
  totals.TotalReturn += figures.interest - figures.costs;
  totals.Cash = 0.0;
  if (figures.soleHolder) figures.accounts[*figures.soleHolder].MarketValueBase = totals.MarketValue;
  for (AccountValue& v : figures.accounts) {
    if (!v.TracksCash) {
      v.NetWorthBase = v.MarketValueBase;
      continue;
    }
    if (v.CashBase) v.NetWorthBase = v.MarketValueBase + *v.CashBase;
    if (v.CashBase && totals.Cash) {
      *totals.Cash += *v.CashBase;
    } else {
      totals.Cash.reset();
    }
  }
  totals.NetWorth.reset();
  if (totals.Cash) totals.NetWorth = totals.MarketValue + *totals.Cash;
  out.Accounts = std::move(figures.accounts);
}

}  // namespace domain
