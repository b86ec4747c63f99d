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
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/account.h"
#include "model/trade.h"
#include "platform/timetext/time.h"

namespace domain {

using platform::timetext::Time;
class MarketData;

// The ids of the accounts that track their cash.
std::unordered_set<int64_t> CashAccounts(const std::vector<model::Account>& accounts);

// One change of an account's cash in one currency.
struct CashMove {
  Time at;
  int64_t account = 0;
  std::string currency;
  double amount = 0;  // signed
};

// Every move of the accounts in `tracked`, in date order (equal instants:
// entries, then trades, then dividends, each in list order).
std::vector<CashMove> CashMoves(const std::unordered_set<int64_t>& tracked,
                                const std::vector<model::CashEntry>& entries,
                                const std::vector<model::Trade>& trades,
                                const std::vector<model::Dividend>& dividends);

// The balances as the moves are applied in date order.
class CashLedger {
 public:
  explicit CashLedger(std::vector<CashMove> moves);
  // Applies every move dated on or before `t` (or before it, for Before).
  void AdvanceTo(const Time& t);
  void AdvanceBefore(const Time& t);
  // Balance per currency, per account.
  const std::map<int64_t, std::map<std::string, double>>& Balances() const { return balances_; }
  // The sum of every balance in `base`, each converted at `at`; none when a
  // currency has no rate (its code is added to `missing`).
  std::optional<double> ValueIn(const MarketData& md, const std::string& base, const Time& at,
                                std::set<std::string>& missing) const;

 private:
  void apply(const CashMove& m);
  std::vector<CashMove> moves_;
  size_t next_ = 0;
  std::map<int64_t, std::map<std::string, double>> balances_;
  std::map<std::string, double> totals_;  // over every account, per currency
};

// `amounts` per currency in `base`, each converted at `at`; none when a
// currency has no rate (its code is added to `missing`).
std::optional<double> SumIn(const MarketData& md, const std::map<std::string, double>& amounts,
                            const std::string& base, const Time& at, std::set<std::string>& missing);

}  // namespace domain
