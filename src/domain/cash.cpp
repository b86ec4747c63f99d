/*
 * Gathers cash moves into one dated list and adds them up in two ways. AccountBalances keeps a sum
 * per account and currency, while CashLedger walks a sorted list with a cursor and keeps one sum
 * per currency over every account. SumIn converts such sums to a single currency.
 */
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

namespace {

template <class Trades>
std::vector<CashMove> cashMoves(const std::unordered_set<int64_t>& tracked,
                                const std::vector<model::CashEntry>& entries, const Trades& trades,
                                const std::vector<model::Dividend>& dividends) {
  std::vector<CashMove> moves;
  ForEachCashMove(tracked, entries, trades, dividends, [&](const CashMove& m) { moves.push_back(m); });
  // The sort must be stable: moves at the same instant keep the order they were visited in,
  // entries before trades before dividends.
  std::stable_sort(moves.begin(), moves.end(), [](const CashMove& a, const CashMove& b) { return a.at.Before(b.at); });
  return moves;
}

}  // namespace

std::vector<CashMove> CashMoves(const std::unordered_set<int64_t>& tracked,
                                const std::vector<model::CashEntry>& entries,
                                const std::vector<model::Trade>& trades,
                                const std::vector<model::Dividend>& dividends) {
  return cashMoves(tracked, entries, trades, dividends);
}

std::vector<CashMove> CashMoves(const std::unordered_set<int64_t>& tracked,
                                const std::vector<model::CashEntry>& entries, const TradeRefs& trades,
                                const std::vector<model::Dividend>& dividends) {
  return cashMoves(tracked, entries, trades, dividends);
}

double& AccountBalances::At(int64_t account, std::string_view currency) {
  auto& byCurrency = out_[account];
  auto it = byCurrency.find(currency);
  // Map nodes do not move on later inserts, so the reference returned stays valid while others are
  // added.
  if (it == byCurrency.end()) it = byCurrency.emplace(std::string(currency), 0.0).first;
  return it->second;
}

void AccountBalances::Add(int64_t account, std::string_view currency, double amount) {
  // The lookup is skipped while account and currency repeat. lastCurrency_ is a view, so the
  // caller's text must still be alive at the next Add.
  if (last_ == nullptr || account != lastAccount_ || currency != lastCurrency_) {
    last_ = &At(account, currency);
    lastAccount_ = account;
    lastCurrency_ = currency;
  }
  *last_ += amount;
}

// The moves must already be in date order, as the cursor stops at the first one too late. Their
// currency views must outlive the ledger's use of them.
CashLedger::CashLedger(std::vector<CashMove> moves) : moves_(std::move(moves)) {}

void CashLedger::apply(const CashMove& m) {
  auto it = totals_.find(m.currency);
  if (it == totals_.end()) it = totals_.emplace(std::string(m.currency), 0.0).first;
  it->second += m.amount;
}

void CashLedger::AdvanceTo(const Time& t) {
  // The cursor never goes back, so an earlier `t` changes nothing. With moves on days 1, 2, 2 and
  // 5, day 2 applies three here but one in AdvanceBefore.
  for (; next_ < moves_.size() && !moves_[next_].at.After(t); ++next_) apply(moves_[next_]);
}

void CashLedger::AdvanceBefore(const Time& t) {
  for (; next_ < moves_.size() && moves_[next_].at.Before(t); ++next_) apply(moves_[next_]);
}

std::optional<double> CashLedger::ValueIn(const MarketData& md, const std::string& base, const Time& at,
                                          std::set<std::string>& missing) const {
  return SumIn(md, totals_, base, at, missing);
}

std::optional<double> SumIn(const MarketData& md, const CashByCurrency& amounts,
                            const std::string& base, const Time& at, std::set<std::string>& missing) {
  double sum = 0;
  bool known = true;
  for (const auto& [code, amount] : amounts) {
    // A zero balance needs no rate, so its currency is not reported missing.
    if (amount == 0) continue;
    if (auto v = md.Convert(amount, code, base, at)) {
      sum += *v;
    } else {
      // The loop goes on after a failure so that every currency lacking a rate is named.
      missing.insert(code);
      known = false;
    }
  }
  if (!known) return std::nullopt;
  return sum;
}

}  // namespace domain
