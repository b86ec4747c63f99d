#include "service/valuation_query.h"

#include <utility>

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "database/prices.h"
#include "database/snapshot.h"
#include "database/connection.h"
#include "service/accounts.h"

namespace service {
namespace {

// Hands the snapshot's lists to a valuation or performance input.
template <class Input>
void takeLists(database::Snapshot&& data, Input& in) {
  in.Trades = std::move(data.Trades);
  in.Prices = std::move(data.Prices);
  in.Rates = std::move(data.Rates);
  in.Companies = std::move(data.Companies);
  in.Dividends = std::move(data.Dividends);
  in.Splits = std::move(data.Splits);
  in.Accounts = std::move(data.Accounts);
  in.Cash = std::move(data.Cash);
}

}  // namespace

// Keeps what belongs to the named accounts; all of it when none is named.
platform::Status SelectAccounts(database::Snapshot& data, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  auto ids = AccountIDs(data.Accounts, names);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const std::unordered_set<int64_t> keep(ids->begin(), ids->end());
  const auto out = [&](int64_t account) { return !keep.contains(account); };
  std::erase_if(data.Trades, [&](const model::Trade& t) { return out(t.AccountID); });
  std::erase_if(data.Dividends, [&](const model::Dividend& d) { return out(d.AccountID); });
  std::erase_if(data.Cash, [&](const model::CashEntry& e) { return out(e.AccountID); });
  std::erase_if(data.Accounts, [&](const model::Account& a) { return out(a.ID); });
  return {};
}

namespace {

// The parts of `s` a reader asks for, copied.
database::Snapshot copyOf(const database::Snapshot& s, database::SnapshotParts parts) {
  database::Snapshot out;
  out.Trades = s.Trades;
  if (parts.prices) out.Prices = s.Prices;
  out.Rates = s.Rates;
  out.Companies = s.Companies;
  if (parts.dividends) out.Dividends = s.Dividends;
  out.Splits = s.Splits;
  out.Accounts = s.Accounts;
  out.Cash = s.Cash;
  return out;
}

// The input's settings, its lists left empty.
domain::ValuationInput valuationInput(const std::string& base, CostMethod method, const platform::timetext::Time& date,
                                      ValuationParts parts) {
  domain::ValuationInput in;
  in.WantPositions = parts != ValuationParts::Sales;
  in.WantSales = parts != ValuationParts::Positions;
  in.BaseCurrency = base;
  in.Method = method;
  in.Date = date;
  return in;
}

}  // namespace

platform::Result<database::Snapshot> SnapshotCopy(const Service& svc, database::SnapshotParts parts) {
  auto kept = svc.CurrentSnapshot();
  if (!kept) return std::unexpected(std::move(kept.error()));
  return copyOf(**kept, parts);
}

platform::Result<domain::Valuation> LoadValuation(database::DB& db, const std::string& base,
                                                  CostMethod method, const platform::timetext::Time& date,
                                                  ValuationParts parts, const std::vector<std::string>& accounts) {
  domain::ValuationInput in = valuationInput(base, method, date, parts);
  // Dividends only feed the position figures; the sales list never reads
  // them. Prices are looked up at the valuation date only.
  auto data = database::ReadSnapshot(db, {.prices = in.WantPositions, .dividends = in.WantPositions, .pricesAt = date});
  if (!data) return std::unexpected(std::move(data.error()));
  if (auto ok = SelectAccounts(*data, accounts); !ok) return std::unexpected(std::move(ok.error()));
  takeLists(std::move(*data), in);
  return domain::Value(std::move(in));
}

platform::Status LoadPerformanceData(const Service& svc, domain::PerformanceInput& in,
                                     const std::vector<std::string>& accounts) {
  if (accounts.empty()) {
    // Every account: the kept groups are read where they are, never put
    // into one list.
    auto kept = svc.CurrentTrades();
    if (!kept) return std::unexpected(std::move(kept.error()));
    const database::Snapshot& s = *(*kept)->rest;
    in.Trades.clear();
    in.SharedTrades.reset();
    in.Groups = (*kept)->groups;
    in.ListsToken = (*kept)->rest;
    in.Prices.clear();
    in.SharedPrices = std::shared_ptr<const std::vector<model::StoredPrice>>((*kept)->rest, &s.Prices);
    in.Rates = s.Rates;
    in.Companies = s.Companies;
    in.Dividends = s.Dividends;
    in.Splits = s.Splits;
    in.Accounts = s.Accounts;
    in.Cash = s.Cash;
    return {};
  }
  auto data = SnapshotCopy(svc);
  if (!data) return std::unexpected(std::move(data.error()));
  if (auto ok = SelectAccounts(*data, accounts); !ok) return ok;
  // Lists of some accounts alone: no shared ones, and no token, so that no
  // state kept for every account is taken up for them.
  in.Groups.clear();
  in.SharedTrades.reset();
  in.SharedPrices.reset();
  in.ListsToken.reset();
  takeLists(std::move(*data), in);
  return {};
}

// The valuations of one data generation answered before. A valuation is a
// function of the stored rows and of its date only through which of the
// dated rows (trades, dividends by payment, splits, rates, cash entries,
// prices) lie on or before that date, and its Date field: each entry keeps
// the instants around its date between which that does not change.
struct KeptValuations {
  // The dated rows of a snapshot nearest `at`: the latest on or before it
  // and the earliest after it.
  struct Around {
    std::optional<platform::timetext::Time> last, next;
    void see(const platform::timetext::Time& t, const platform::timetext::Time& at) {
      if (t.After(at)) {
        if (!next || t.Before(*next)) next = t;
      } else if (!last || t.After(*last)) {
        last = t;
      }
    }
    // Whether the same rows lie on or before `other` as before `at`.
    bool Holds(const platform::timetext::Time& other) const {
      return (!last || !last->After(other)) && (!next || next->After(other));
    }
  };
  struct Entry {
    std::string base;
    CostMethod method = CostMethod::Average;
    std::vector<std::string> accounts;
    Around around;
    database::LatestPricesAt prices;  // without the rows, which the answer holds
    std::shared_ptr<const domain::Valuation> answer;
  };
  // A handful of filters and methods; more than that replaces the oldest.
  static constexpr size_t kEntries = 16;

  std::mutex mu;
  uint64_t generation = 0;
  std::vector<Entry> entries;

  // The latest symbol folds of each base currency and method, over the
  // kept rest of the snapshot `rest` (its rates, splits and companies):
  // a later valuation over the same rest takes them up.
  struct Folds {
    std::string base;
    CostMethod method = CostMethod::Average;
    std::shared_ptr<const domain::SymbolFolds> folds;
  };
  std::shared_ptr<const database::Snapshot> rest;
  std::vector<Folds> folds;
  // The latest performance checkpoint over `rest`, and the base currency,
  // step and start it is of. One: each holds every flow and value up to
  // its instant.
  std::string checkpointKey;
  std::shared_ptr<const domain::PerformanceCheckpoint> checkpoint;
  // Latest prices read while `rest` was current: prices move only with a
  // change that makes the rest be read again, so they hold while it is.
  std::vector<database::LatestPricesAt> windows;

  // Under mu: what is kept belongs to `over` from now on. What belonged to
  // an older rest goes at once, so its lists do not stay alive beside the
  // new ones.
  void keptFor(const std::shared_ptr<const database::Snapshot>& over) {
    if (over == rest) return;
    folds.clear();
    windows.clear();
    checkpoint.reset();
    rest = over;
  }

  std::optional<database::LatestPricesAt> WindowOf(const std::shared_ptr<const database::Snapshot>& over,
                                                   const platform::timetext::Time& at) {
    std::lock_guard lock(mu);
    keptFor(over);
    for (const database::LatestPricesAt& w : windows) {
      if (database::SamePricesAt(w, at)) return w;
    }
    return std::nullopt;
  }

  void KeepWindow(const std::shared_ptr<const database::Snapshot>& over, database::LatestPricesAt window) {
    std::lock_guard lock(mu);
    keptFor(over);
    if (windows.size() >= kEntries) windows.erase(windows.begin());
    windows.push_back(std::move(window));
  }

  // The checkpoint of `key`; none when the kept one is of another, which
  // then goes at once, so that it is not held beside the one a measurement
  // from scratch makes.
  std::shared_ptr<const domain::PerformanceCheckpoint> CheckpointOf(
      const std::shared_ptr<const database::Snapshot>& over, const std::string& key) {
    std::lock_guard lock(mu);
    keptFor(over);
    if (checkpoint && checkpointKey == key) return checkpoint;
    checkpoint.reset();
    return nullptr;
  }

  void KeepCheckpoint(const std::shared_ptr<const database::Snapshot>& over, std::string key,
                      std::shared_ptr<const domain::PerformanceCheckpoint> made) {
    if (!made) return;
    std::lock_guard lock(mu);
    keptFor(over);
    checkpointKey = std::move(key);
    checkpoint = std::move(made);
  }

  std::shared_ptr<const domain::SymbolFolds> FoldsOf(const std::shared_ptr<const database::Snapshot>& over,
                                                     const std::string& base, CostMethod method) {
    std::lock_guard lock(mu);
    keptFor(over);
    for (const Folds& f : folds) {
      if (f.base == base && f.method == method) return f.folds;
    }
    return nullptr;
  }

  void KeepFolds(const std::shared_ptr<const database::Snapshot>& over, const std::string& base, CostMethod method,
                 std::shared_ptr<const domain::SymbolFolds> made) {
    if (!made) return;
    std::lock_guard lock(mu);
    keptFor(over);
    std::erase_if(folds, [&](const Folds& f) { return f.base == base && f.method == method; });
    if (folds.size() >= kEntries) folds.erase(folds.begin());
    folds.push_back(Folds{base, method, std::move(made)});
  }

  std::shared_ptr<const domain::Valuation> Find(uint64_t gen, const std::string& base, CostMethod method,
                                                const std::vector<std::string>& names,
                                                const platform::timetext::Time& at) {
    std::lock_guard lock(mu);
    if (gen != generation) return nullptr;
    for (const Entry& e : entries) {
      if (e.base == base && e.method == method && e.accounts == names && e.around.Holds(at) &&
          database::SamePricesAt(e.prices, at)) {
        return e.answer;
      }
    }
    return nullptr;
  }

  void Put(uint64_t gen, Entry entry) {
    std::lock_guard lock(mu);
    if (gen < generation) return;  // a newer state is kept already
    if (gen > generation) {
      entries.clear();
      generation = gen;
    }
    std::erase_if(entries, [&](const Entry& e) {
      return e.base == entry.base && e.method == entry.method && e.accounts == entry.accounts;
    });
    if (entries.size() >= kEntries) entries.erase(entries.begin());
    entries.push_back(std::move(entry));
  }
};

KeptValuations& Service::Valuations() const {
  std::call_once(valuationsOnce_, [this] { valuations_ = std::make_shared<KeptValuations>(); });
  return *valuations_;
}

namespace {

// The dated rows of `s` nearest `at`.
// `groups` are each in date order, so only the trades beside `at` can be
// nearest; the trades of `s` are not read.
KeptValuations::Around around(const std::vector<domain::TradeGroup>& groups, const database::Snapshot& s,
                              const platform::timetext::Time& at) {
  KeptValuations::Around out;
  for (const auto& group : groups) {
    const auto after = std::partition_point(group->begin(), group->end(),
                                            [&](const model::Trade& t) { return !t.Date.After(at); });
    if (after != group->begin()) out.see(std::prev(after)->Date, at);
    if (after != group->end()) out.see(after->Date, at);
  }
  for (const model::Dividend& d : s.Dividends) out.see(d.PaymentDate, at);
  for (const model::Split& x : s.Splits) out.see(x.Date, at);
  for (const model::ExchangeRate& r : s.Rates) out.see(r.Date, at);
  for (const model::CashEntry& e : s.Cash) out.see(e.Date, at);
  return out;
}

// Each symbol's latest price at or before `date`, and the instants around
// it between which that stays so: all a valuation at that date looks up, a
// few index probes a symbol.
platform::Result<database::LatestPricesAt> latestPricesAt(const Service& svc, const platform::timetext::Time& date) {
  auto conn = svc.DB().Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = database::Transaction::BeginRead(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto prices = database::GetLatestPricesWindow(**conn, date);
  (void)tx->Commit();
  return prices;
}

}  // namespace

platform::Result<domain::Valuation> LoadValuation(const Service& svc, const std::string& base, CostMethod method,
                                                  const platform::timetext::Time& date, ValuationParts parts,
                                                  const std::vector<std::string>& accounts) {
  // Only answers with positions alone are kept: hundreds of rows, where a
  // list of sales grows with the history.
  std::optional<uint64_t> generation;
  if (parts == ValuationParts::Positions) {
    // Taken before any read, so a commit after it shows as a new generation.
    if (auto g = svc.DataGeneration()) generation = *g;
  }
  KeptValuations& kept = svc.Valuations();
  if (generation) {
    if (auto answer = kept.Find(*generation, base, method, accounts, date)) {
      domain::Valuation out = *answer;
      out.Date = date;
      return out;
    }
  }

  domain::ValuationInput in = valuationInput(base, method, date, parts);
  // The trades and the rest come from the kept snapshot; of the prices only
  // those at the date are read, never a copy of every stored one.
  std::shared_ptr<const Service::KeptTrades> current;  // every account's: taken before the prices
  if (accounts.empty()) {
    auto read = svc.CurrentTrades();
    if (!read) return std::unexpected(std::move(read.error()));
    current = std::move(*read);
  }
  database::LatestPricesAt prices;
  if (in.WantPositions) {
    if (auto known = current ? kept.WindowOf(current->rest, date) : std::nullopt) {
      prices = std::move(*known);
    } else {
      auto read = latestPricesAt(svc, date);
      if (!read) return std::unexpected(std::move(read.error()));
      prices = std::move(*read);
      if (current) kept.KeepWindow(current->rest, prices);
    }
    in.Prices = std::move(prices.prices);
    prices.prices.clear();
  }
  KeptValuations::Around where;
  std::shared_ptr<const database::Snapshot> over;  // the kept rest the folds are taken over
  if (!accounts.empty()) {
    auto snapshot = svc.CurrentSnapshot();
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    if (generation) {
      where = around({}, **snapshot, date);
      for (const model::Trade& t : (*snapshot)->Trades) where.see(t.Date, date);
    }
    database::Snapshot data =
        copyOf(**snapshot, {.prices = false, .dividends = in.WantPositions, .pricesAt = std::nullopt});
    if (auto ok = SelectAccounts(data, accounts); !ok) return std::unexpected(std::move(ok.error()));
    auto read = std::move(in.Prices);
    takeLists(std::move(data), in);
    in.Prices = std::move(read);
  } else {
    const Service::KeptTrades& held = *current;
    const database::Snapshot& s = *held.rest;
    if (generation) where = around(held.groups, s, date);
    over = held.rest;
    // Every account: the kept groups are read where they are, not copied,
    // and each symbol folded for the last valuation over the same rest of
    // the snapshot is taken up where its group did not change.
    std::shared_ptr<const database::Snapshot> one;  // for sales: every list of one state
    if (in.WantSales) {
      // Sales are folded over one list: the kept one, made once a state.
      auto snapshot = svc.CurrentSnapshot();
      if (!snapshot) return std::unexpected(std::move(snapshot.error()));
      one = std::move(*snapshot);
      in.SharedTrades = std::shared_ptr<const std::vector<model::Trade>>(one, &one->Trades);
      over.reset();
    } else {
      in.Groups = held.groups;
      in.Folds = kept.FoldsOf(held.rest, base, method);
    }
    const database::Snapshot& lists = one ? *one : s;
    if (in.WantPositions) in.Dividends = lists.Dividends;
    in.Rates = lists.Rates;
    in.Companies = lists.Companies;
    in.Splits = lists.Splits;
    in.Accounts = lists.Accounts;
    in.Cash = lists.Cash;
  }
  domain::Valuation out = domain::Value(std::move(in));
  if (over) kept.KeepFolds(over, base, method, out.Folds);
  out.Folds.reset();
  if (generation) {
    kept.Put(*generation, KeptValuations::Entry{.base = base,
                                                .method = method,
                                                .accounts = accounts,
                                                .around = where,
                                                .prices = std::move(prices),
                                                .answer = std::make_shared<const domain::Valuation>(out)});
  }
  return out;
}

platform::Result<domain::PerformanceReport> MeasurePerformance(const Service& svc, domain::PerformanceInput& in) {
  // Only the lists of every account carry a token, and only they are kept.
  auto over = std::static_pointer_cast<const database::Snapshot>(in.ListsToken);
  if (!over || in.Groups.empty()) return domain::MeasurePerformance(in);
  std::string key = in.BaseCurrency + '\n' + std::to_string(static_cast<int>(in.Step)) + '\n';
  if (in.From) {
    key += std::to_string(in.From->Unix()) + '.' + std::to_string(in.From->Nanosecond()) + '.' +
           std::to_string(in.From->Offset());
  }
  if (!in.KeepBefore) in.KeepBefore = platform::timetext::Time::Now();
  in.Resume = svc.Valuations().CheckpointOf(over, key);
  auto report = domain::MeasurePerformance(in);
  in.Resume.reset();
  if (report && report->Checkpoint) svc.Valuations().KeepCheckpoint(over, std::move(key), report->Checkpoint);
  return report;
}

}  // namespace service
