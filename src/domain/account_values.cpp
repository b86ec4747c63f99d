/*
 * Splits a portfolio's valuation by account by folding over its trades. The constructor lists the
 * accounts, sorts the splits and books the cash entries; Apply then takes one trade at a time,
 * moving cash and share counts; Finish prices what is held, adds the dividends and returns the
 * figures, which AddAccountTotals merges into the valuation. An account's place in ids_, its slot,
 * indexes the per-account vectors throughout. Apply does not compare a trade with the valuation
 * date, so trades after it must be kept out by the caller.
 */
#include "domain/account_values.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "domain/cash.h"
#include "domain/market_data.h"

namespace domain {

// Moves a cursor that never goes back, so each split is applied once and one symbol's trades must
// arrive by date. A split dated exactly `at` is included.
void AccountFold::SymbolShares::SplitsUpTo(const Time& at) {
  if (splits == nullptr) return;
  for (; next < splits->size() && !(*splits)[next].Date.After(at); ++next) {
    const model::Split& s = (*splits)[next];
    if (s.From <= 0 || s.To <= 0 || s.From == s.To) continue;
    for (Quantity& q : shares) q = q.Scaled(s.To, s.From);
  }
}

AccountFold::AccountFold(const ValuationInput& in, const MarketData& md,
                         const std::unordered_map<std::string, std::string>& currencies,
                         std::set<std::string>& missingRates)
    : currencies_(currencies) {
  for (const model::Account& a : in.Accounts) {
    // Listed accounts take the first slots in input order; Finish relies on this when it reads
    // sums[k] for in.Accounts[k].
    ids_.push_back(a.ID);
    tracks_.push_back(a.Cash ? 1 : 0);
  }
  for (const model::Split& s : in.Splits) splitsOf_[s.Symbol].push_back(s);
  for (auto& [symbol, list] : splitsOf_) {
    // Stable, so splits with equal dates keep their input order.
    std::stable_sort(list.begin(), list.end(),
                     [](const model::Split& a, const model::Split& b) { return a.Date.Before(b.Date); });
  }

  // The entries' cash moves come before the trades', the dividends' after
  // them, as the balances add them everywhere.
  const auto tracked = CashAccounts(in.Accounts);
  for (const model::CashEntry& e : in.Cash) {
    if (e.Date.After(in.Date)) continue;
    if (tracked.contains(e.AccountID)) balances_.Add(e.AccountID, e.CurrencyCode, model::SignedAmount(e));
    const bool income = e.Type == model::CashType::Interest;
    if (!income && e.Type != model::CashType::Fee && e.Type != model::CashType::Tax) continue;
    // Interest, fees and taxes count for untracked accounts too, at the rate of the entry's own
    // date. Without a rate the currency is reported and the amount left out of the sum.
    const auto amount = md.Convert(e.Amount, e.CurrencyCode, in.BaseCurrency, e.Date);
    if (!amount) {
      missingRates.insert(e.CurrencyCode);
      continue;
    }
    (income ? interest_ : costs_) += *amount;
  }
}

void AccountFold::Apply(const model::Trade& t) {
  if (!first_) first_ = t.AccountID;
  if (t.AccountID != *first_) several_ = true;
  if (slot_ >= ids_.size() || ids_[slot_] != t.AccountID) {
    // An account not in the list gets a new slot at the end, with no cash tracking.
    slot_ = std::find(ids_.begin(), ids_.end(), t.AccountID) - ids_.begin();
    if (slot_ == ids_.size()) {
      ids_.push_back(t.AccountID);
      tracks_.push_back(0);
    }
  }
  if (tracks_[slot_]) {
    const double gross = t.Price * t.Shares.ToDouble();
    if (cashOf_.size() <= slot_) cashOf_.resize(ids_.size());
    auto& [code, balance] = cashOf_[slot_];
    // The balance pointer is reused until the slot's currency changes, which saves a lookup per
    // trade.
    if (balance == nullptr || code != t.CurrencyCode) {
      balance = &balances_.At(t.AccountID, t.CurrencyCode);
      code = t.CurrencyCode;
    }
    *balance += t.Type == model::BuyType ? -(gross + t.Fee) : gross - t.Fee;
  }
  if (last_ == nullptr || lastSymbol_ != t.Symbol) {
    auto [it, added] = symbols_.try_emplace(t.Symbol);
    if (added) {
      const auto c = currencies_.find(t.Symbol);
      it->second.currency = c != currencies_.end() ? c->second : t.CurrencyCode;
      if (auto s = splitsOf_.find(t.Symbol); s != splitsOf_.end()) it->second.splits = &s->second;
    }
    last_ = &it->second;
    lastSymbol_ = it->first;
  }
  // Splits come before the trade's own shares, so one at the same instant scales only what was
  // already held.
  last_->SplitsUpTo(t.Date);
  // The cash has already moved here, so a trade without shares still counts its price and fee.
  if (t.Shares.Sign() <= 0) return;
  if (last_->shares.size() <= slot_) last_->shares.resize(ids_.size());
  last_->shares[slot_] += t.Type == model::BuyType ? t.Shares : -t.Shares;
}

// Each account's positions valued at the valuation date's prices and
// rates, summed in byte order of the symbol as the holdings fold lists
// them; only when more than one account holds trades.
AccountFigures AccountFold::Finish(const ValuationInput& in, const MarketData& md,
                                   std::set<std::string>& missingRates) {
  std::vector<double> sums(ids_.size(), 0.0);
  if (several_) {
    std::vector<std::pair<std::string_view, SymbolShares*>> ordered;
    ordered.reserve(symbols_.size());
    for (auto& [symbol, held] : symbols_) ordered.emplace_back(symbol, &held);
    // A fixed order keeps the floating-point sums the same from run to run.
    std::sort(ordered.begin(), ordered.end());
    for (auto& [symbol, held] : ordered) {
      held->SplitsUpTo(in.Date);
      bool looked = false;
      std::optional<PriceQuote> quote;
      std::optional<double> rate;
      for (size_t i = 0; i < held->shares.size(); ++i) {
        const Quantity q = held->shares[i];
        if (q.Sign() == 0) continue;
        // Price and rate are looked up once per symbol, and not at all when every slot is zero.
        if (!looked) {
          looked = true;
          quote = md.PriceAt(symbol, in.Date);
          rate = md.RateAt(held->currency, in.Date);
        }
        if (quote && rate) sums[i] += q.ToDouble() * quote->Price * *rate;
      }
    }
  }

  const auto tracked = CashAccounts(in.Accounts);
  for (const model::Dividend& d : in.Dividends) {
    if (d.PaymentDate.After(in.Date) || !tracked.contains(d.AccountID)) continue;
    balances_.Add(d.AccountID, d.CurrencyCode, d.NetValue);
  }
  const auto& cash = balances_.Result();

  AccountFigures out;
  out.interest = interest_;
  out.costs = costs_;
  for (size_t k = 0; k < in.Accounts.size(); ++k) {
    const model::Account& a = in.Accounts[k];
    // With a single holder nothing was priced above; its index lets AddAccountTotals hand it the
    // whole market value.
    if (first_ && !several_ && *first_ == a.ID) out.soleHolder = out.accounts.size();
    AccountValue& v = out.accounts.emplace_back();
    v.Name = a.Name;
    v.CurrencyCode = a.CurrencyCode;
    v.TracksCash = a.Cash;
    // Slots follow the accounts' order first.
    v.MarketValueBase = sums[k];
    if (!a.Cash) continue;
    if (auto it = cash.find(a.ID); it != cash.end()) v.Cash = it->second;
    v.CashBase = SumIn(md, v.Cash, in.BaseCurrency, in.Date, missingRates);
  }
  return out;
}

// Needs MarketValue and TotalReturn already set, and must run once per valuation because it adds
// to TotalReturn.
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
      // One unknown balance leaves the total unset for good: 100, unknown, 50 gives no total, not
      // 150. With no tracked accounts it stays 0, and net worth equals market value.
      totals.Cash.reset();
    }
  }
  totals.NetWorth.reset();
  if (totals.Cash) totals.NetWorth = totals.MarketValue + *totals.Cash;
  out.Accounts = std::move(figures.accounts);
}

}  // namespace domain
