#include "domain/cash.h"

#include <algorithm>
#include <utility>

#include "domain/market_data.h"

namespace domain {

std::unordered_set<int64_t> CashAccounts(const std::vector<model::Account>& accounts) {
  std::unordered_set<int64_t> out;
  for (const model::Account& a : accounts) {
    if (a.Cash) out.insert(a.ID);
  }
  return out;
}

std::vector<CashMove> CashMoves(const std::unordered_set<int64_t>& tracked,
                                const std::vector<model::CashEntry>& entries,
                                const std::vector<model::Trade>& trades,
                                const std::vector<model::Dividend>& dividends) {
  std::vector<CashMove> moves;
  if (tracked.empty()) return moves;
  for (const model::CashEntry& e : entries) {
    if (tracked.contains(e.AccountID)) moves.push_back(CashMove{e.Date, e.AccountID, e.CurrencyCode, SignedAmount(e)});
  }
  for (const model::Trade& t : trades) {
    if (!tracked.contains(t.AccountID)) continue;
    const double gross = t.Price * t.Shares.ToDouble();
    const double amount = t.Type == model::BuyType ? -(gross + t.Fee) : gross - t.Fee;
    moves.push_back(CashMove{t.Date, t.AccountID, t.CurrencyCode, amount});
  }
  for (const model::Dividend& d : dividends) {
    if (tracked.contains(d.AccountID)) moves.push_back(CashMove{d.PaymentDate, d.AccountID, d.CurrencyCode, d.NetValue});
  }
  std::stable_sort(moves.begin(), moves.end(), [](const CashMove& a, const CashMove& b) { return a.at.Before(b.at); });
  return moves;
}

CashLedger::CashLedger(std::vector<CashMove> moves) : moves_(std::move(moves)) {}

void CashLedger::apply(const CashMove& m) {
  balances_[m.account][m.currency] += m.amount;
  totals_[m.currency] += m.amount;
}

void CashLedger::AdvanceTo(const Time& t) {
  for (; next_ < moves_.size() && !moves_[next_].at.After(t); ++next_) apply(moves_[next_]);
}

void CashLedger::AdvanceBefore(const Time& t) {
  for (; next_ < moves_.size() && moves_[next_].at.Before(t); ++next_) apply(moves_[next_]);
}

std::optional<double> CashLedger::ValueIn(const MarketData& md, const std::string& base, const Time& at,
                                          std::set<std::string>& missing) const {
  return SumIn(md, totals_, base, at, missing);
}

std::optional<double> SumIn(const MarketData& md, const std::map<std::string, double>& amounts,
                            const std::string& base, const Time& at, std::set<std::string>& missing) {
  double sum = 0;
  bool known = true;
  for (const auto& [code, amount] : amounts) {
    if (amount == 0) continue;
    if (auto v = md.Convert(amount, code, base, at)) {
      sum += *v;
    } else {
      missing.insert(code);
      known = false;
    }
  }
  if (!known) return std::nullopt;
  return sum;
}

}  // namespace domain
