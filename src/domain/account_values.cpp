#include "domain/account_values.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "domain/cash.h"
#include "domain/market_data.h"

namespace domain {
namespace {

// Balances per account and currency, each summed in the order its moves
// are added. Moves come in runs of one account and currency: the last
// balance is kept at hand.
class Balances {
 public:
  void Add(int64_t account, std::string_view currency, double amount) {
    if (last_ == nullptr || account != lastAccount_ || currency != lastCurrency_) {
      auto& byCurrency = out_[account];
      auto it = byCurrency.find(currency);
      if (it == byCurrency.end()) it = byCurrency.emplace(std::string(currency), 0.0).first;
      last_ = &it->second;
      lastAccount_ = account;
      lastCurrency_ = currency;
    }
    *last_ += amount;
  }
  std::map<int64_t, CashByCurrency>& Result() { return out_; }

 private:
  std::map<int64_t, CashByCurrency> out_;
  int64_t lastAccount_ = 0;
  std::string_view lastCurrency_;
  double* last_ = nullptr;
};

// One symbol's shares in each account (by slot), and its splits still to
// apply.
struct SymbolShares {
  std::vector<Quantity> shares;
  std::string_view currency;  // the position's
  const std::vector<const model::Split*>* splits = nullptr;
  size_t next = 0;

  void SplitsUpTo(const Time& at) {
    if (splits == nullptr) return;
    for (; next < splits->size() && !(*splits)[next]->Date.After(at); ++next) {
      const model::Split& s = *(*splits)[next];
      if (s.From <= 0 || s.To <= 0 || s.From == s.To) continue;
      for (Quantity& q : shares) q = q.Scaled(s.To, s.From);
    }
  }
};

// What one pass over the trades gives: each account's market value (when
// more than one account holds trades) and the trades' cash moves of the
// accounts that track cash, added to `balances`.
//
// Only the shares count for an account's market value, so each symbol
// keeps one exact share count per account, its splits applied at their
// instants as the holdings fold applies them (a trade at a split's instant
// is in post-split terms). The value sums the accounts' positions in byte
// order of the symbol, as the holdings fold lists them.
std::unordered_map<int64_t, double> oneFold(const ValuationInput& in, const std::vector<model::Trade>& trades,
                                            const MarketData& md,
                                            const std::unordered_map<std::string, std::string>& currencies,
                                            Balances& balances, std::optional<int64_t>& sole) {
  std::unordered_map<int64_t, double> out;
  if (trades.empty()) return out;
  const int64_t first = trades.front().AccountID;
  const bool several =
      std::any_of(trades.begin(), trades.end(), [&](const model::Trade& t) { return t.AccountID != first; });
  if (!several) sole = first;

  // Accounts by slot: few, so found by a scan.
  std::vector<int64_t> ids;
  std::vector<char> tracks;
  for (const model::Account& a : in.Accounts) {
    ids.push_back(a.ID);
    tracks.push_back(a.Cash ? 1 : 0);
  }
  const bool anyTracked = std::find(tracks.begin(), tracks.end(), 1) != tracks.end();
  if (!several && !anyTracked) return out;

  std::unordered_map<std::string_view, std::vector<const model::Split*>> splitsOf;
  for (const model::Split& s : in.Splits) splitsOf[s.Symbol].push_back(&s);
  for (auto& [symbol, list] : splitsOf) {
    std::stable_sort(list.begin(), list.end(),
                     [](const model::Split* a, const model::Split* b) { return a->Date.Before(b->Date); });
  }

  std::unordered_map<std::string_view, SymbolShares> symbols;
  SymbolShares* last = nullptr;
  std::string_view lastSymbol;
  size_t slot = 0;
  for (const model::Trade& t : trades) {
    if (slot >= ids.size() || ids[slot] != t.AccountID) {
      slot = std::find(ids.begin(), ids.end(), t.AccountID) - ids.begin();
      if (slot == ids.size()) {
        ids.push_back(t.AccountID);
        tracks.push_back(0);
      }
    }
    if (tracks[slot]) {
      const double gross = t.Price * t.Shares.ToDouble();
      balances.Add(t.AccountID, t.CurrencyCode, t.Type == model::BuyType ? -(gross + t.Fee) : gross - t.Fee);
    }
    if (!several) continue;
    if (last == nullptr || lastSymbol != t.Symbol) {
      auto [it, added] = symbols.try_emplace(t.Symbol);
      if (added) {
        const auto c = currencies.find(t.Symbol);
        it->second.currency = c != currencies.end() ? std::string_view(c->second) : std::string_view(t.CurrencyCode);
        if (auto s = splitsOf.find(t.Symbol); s != splitsOf.end()) it->second.splits = &s->second;
      }
      last = &it->second;
      lastSymbol = it->first;
    }
    last->SplitsUpTo(t.Date);
    if (t.Shares.Sign() <= 0) continue;
    if (last->shares.size() <= slot) last->shares.resize(ids.size());
    last->shares[slot] += t.Type == model::BuyType ? t.Shares : -t.Shares;
  }
  if (!several) return out;

  std::vector<std::pair<std::string_view, SymbolShares*>> ordered;
  ordered.reserve(symbols.size());
  for (auto& [symbol, held] : symbols) ordered.emplace_back(symbol, &held);
  std::sort(ordered.begin(), ordered.end());
  std::vector<double> sums(ids.size(), 0.0);
  for (auto& [symbol, held] : ordered) {
    held->SplitsUpTo(in.Date);
    bool looked = false;
    std::optional<PriceQuote> quote;
    std::optional<double> rate;
    for (size_t i = 0; i < held->shares.size(); ++i) {
      const Quantity q = held->shares[i];
      if (q.Sign() == 0) continue;
      if (!looked) {
        looked = true;
        quote = md.PriceAt(symbol, in.Date);
        rate = md.RateAt(held->currency, in.Date);
      }
      if (quote && rate) sums[i] += q.ToDouble() * quote->Price * *rate;
    }
  }
  for (size_t i = 0; i < ids.size(); ++i) out[ids[i]] = sums[i];
  return out;
}

}  // namespace

AccountFigures ValueAccounts(const ValuationInput& in, const std::vector<model::Trade>& trades,
                             const MarketData& md, const std::unordered_map<std::string, std::string>& currencies,
                             std::set<std::string>& missingRates) {
  AccountFigures out;
  const auto tracked = CashAccounts(in.Accounts);
  Balances balances;
  for (const model::CashEntry& e : in.Cash) {
    if (e.Date.After(in.Date)) continue;
    if (tracked.contains(e.AccountID)) balances.Add(e.AccountID, e.CurrencyCode, model::SignedAmount(e));
    const bool income = e.Type == model::CashType::Interest;
    if (!income && e.Type != model::CashType::Fee && e.Type != model::CashType::Tax) continue;
    const auto amount = md.Convert(e.Amount, e.CurrencyCode, in.BaseCurrency, e.Date);
    if (!amount) {
      missingRates.insert(e.CurrencyCode);
      continue;
    }
    (income ? out.interest : out.costs) += *amount;
  }

  // The trades' cash moves come after the entries' and before the
  // dividends', as the balances add them elsewhere.
  std::optional<int64_t> sole;
  const auto values = oneFold(in, trades, md, currencies, balances, sole);
  for (const model::Dividend& d : in.Dividends) {
    if (d.PaymentDate.After(in.Date) || !tracked.contains(d.AccountID)) continue;
    balances.Add(d.AccountID, d.CurrencyCode, d.NetValue);
  }
  const auto& cash = balances.Result();
  for (const model::Account& a : in.Accounts) {
    if (sole == a.ID) out.soleHolder = out.accounts.size();
    AccountValue& v = out.accounts.emplace_back();
    v.Name = a.Name;
    v.CurrencyCode = a.CurrencyCode;
    v.TracksCash = a.Cash;
    if (auto it = values.find(a.ID); it != values.end()) v.MarketValueBase = it->second;
    if (!a.Cash) continue;
    if (auto it = cash.find(a.ID); it != cash.end()) v.Cash = it->second;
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
