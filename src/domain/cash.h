// The accounts' cash: what moves it, and the balances per account and
// currency as the instants go by. Pure: no store, no clock.
//
// An account that tracks cash moves by its deposits, withdrawals,
// interest, fees and taxes, and by its trades and dividends in their own
// currency: a buy takes price x shares + fee, a sale brings price x shares
// - fee, a dividend its net value. A balance may go below zero (margin).
// An account that does not track cash has no balance: nothing moves it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/account.h"
#include "model/trade.h"
#include "domain/trade_lists.h"
#include "platform/timetext/time.h"

namespace domain {

using platform::timetext::Time;
class MarketData;

// The ids of the accounts that track their cash.
std::unordered_set<int64_t> CashAccounts(const std::vector<model::Account>& accounts);

// Amounts per currency code, in byte order of the code.
using CashByCurrency = std::map<std::string, double, std::less<>>;

// One change of an account's cash in one currency.
struct CashMove {
  Time at;
  int64_t account = 0;
  std::string_view currency;  // in the entry, trade or dividend it comes from
  double amount = 0;          // signed
};

// Balances per account and currency, each summed in the order its moves
// are added (entries, then trades, then dividends, as ForEachCashMove
// gives them). Moves come in runs of one account and currency: the last
// balance is kept at hand.
class AccountBalances {
 public:
  void Add(int64_t account, std::string_view currency, double amount);
  // The balance of `account` in `currency`, made 0 on first use; it stays
  // where it is.
  double& At(int64_t account, std::string_view currency);
  const std::map<int64_t, CashByCurrency>& Result() const { return out_; }

 private:
  std::map<int64_t, CashByCurrency> out_;
  int64_t lastAccount_ = 0;
  std::string_view lastCurrency_;
  double* last_ = nullptr;
};

// Calls `visit(const CashMove&)` for every move of the accounts in
// `tracked`, in no particular order.
// `trades` is a list of trades or of pointers to them.
template <class Trades, class Visit>
void ForEachCashMove(const std::unordered_set<int64_t>& tracked, const std::vector<model::CashEntry>& entries,
                     const Trades& trades, const std::vector<model::Dividend>& dividends, Visit&& visit) {
  if (tracked.empty()) return;
  for (const model::CashEntry& e : entries) {
    if (tracked.contains(e.AccountID)) visit(CashMove{e.Date, e.AccountID, e.CurrencyCode, model::SignedAmount(e)});
  }
  for (const auto& item : trades) {
    const model::Trade& t = TradeOf(item);
    if (!tracked.contains(t.AccountID)) continue;
    const double gross = t.Price * t.Shares.ToDouble();
    visit(CashMove{t.Date, t.AccountID, t.CurrencyCode, t.Type == model::BuyType ? -(gross + t.Fee) : gross - t.Fee});
  }
  for (const model::Dividend& d : dividends) {
    if (tracked.contains(d.AccountID)) visit(CashMove{d.PaymentDate, d.AccountID, d.CurrencyCode, d.NetValue});
  }
}

// Every move as above, in date order (equal instants: entries, then
// trades, then dividends, each in list order).
std::vector<CashMove> CashMoves(const std::unordered_set<int64_t>& tracked,
                                const std::vector<model::CashEntry>& entries,
                                const std::vector<model::Trade>& trades,
                                const std::vector<model::Dividend>& dividends);
std::vector<CashMove> CashMoves(const std::unordered_set<int64_t>& tracked,
                                const std::vector<model::CashEntry>& entries, const TradeRefs& trades,
                                const std::vector<model::Dividend>& dividends);

// The sum of every balance as the moves are applied in date order.
class CashLedger {
 public:
  explicit CashLedger(std::vector<CashMove> moves);
  // Applies every move dated on or before `t` (or before it, for Before).
  void AdvanceTo(const Time& t);
  void AdvanceBefore(const Time& t);
  // The sum of every balance in `base`, each converted at `at`; none when a
  // currency has no rate (its code is added to `missing`).
  std::optional<double> ValueIn(const MarketData& md, const std::string& base, const Time& at,
                                std::set<std::string>& missing) const;
  // How many moves were applied, and the sums they left; Resume takes both
  // up again over the same first moves.
  size_t Applied() const { return next_; }
  const CashByCurrency& Totals() const { return totals_; }
  void Resume(size_t applied, CashByCurrency totals) {
    next_ = applied;
    totals_ = std::move(totals);
  }

 private:
  void apply(const CashMove& m);
  std::vector<CashMove> moves_;
  size_t next_ = 0;
  CashByCurrency totals_;  // over every account
};

// `amounts` per currency in `base`, each converted at `at`; none when a
// currency has no rate (its code is added to `missing`).
std::optional<double> SumIn(const MarketData& md, const CashByCurrency& amounts,
                            const std::string& base, const Time& at, std::set<std::string>& missing);

}  // namespace domain
