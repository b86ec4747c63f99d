// The kept snapshot of what valuation and performance read.
#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "database/change_log.h"
#include "database/connection.h"
#include "database/pool.h"
#include "database/snapshot.h"
#include "database/trades.h"
#include "service/service.h"

namespace service {
namespace {

using SnapshotPtr = std::shared_ptr<const database::Snapshot>;
using KeptPtr = std::shared_ptr<const Service::KeptTrades>;
using Group = std::shared_ptr<const std::vector<model::Trade>>;

// Changes that touch only one symbol's trades (or nothing the snapshot
// reads); any other makes the whole snapshot be read again.
bool tradesOnly(const database::Change& c) {
  return c.table == "position" ||
         (!c.key.empty() && (c.table == "trades" || c.table == "trade_fees" || c.table == "trade_accounts"));
}

// A group's lowest trade id: the groups keep the order of their first ids.
int64_t lowestID(const std::vector<model::Trade>& list) {
  int64_t first = list.front().ID;
  for (const model::Trade& t : list) first = std::min(first, t.ID);
  return first;
}

void addGroup(Service::KeptTrades& out, std::vector<model::Trade>&& list) {
  out.firstIDs.push_back(lowestID(list));
  out.groups.push_back(std::make_shared<const std::vector<model::Trade>>(std::move(list)));
}

// A whole read's trades as one group a symbol, in the order of each
// symbol's first trade in the list (the read gives them grouped): moved into
// the groups, so that they are held once. Out of groups the read's own
// order is the one list: it stays in the rest, and a change is read whole.
KeptPtr groupsOf(database::Snapshot&& read) {
  auto out = std::make_shared<Service::KeptTrades>();
  std::vector<model::Trade>& trades = read.Trades;
  std::unordered_map<std::string_view, size_t> slot;
  std::vector<std::pair<size_t, size_t>> runs;  // [begin, end) of each symbol's trades
  bool grouped = true;
  for (size_t i = 0; i < trades.size();) {
    size_t j = i;
    while (j < trades.size() && trades[j].Symbol == trades[i].Symbol) ++j;
    grouped = grouped && slot.try_emplace(trades[i].Symbol, runs.size()).second;
    runs.emplace_back(i, j);
    i = j;
  }
  if (!grouped) {
    std::unordered_map<std::string, std::vector<model::Trade>> lists;
    std::vector<std::string> order;
    for (const model::Trade& t : trades) {
      auto [it, fresh] = lists.try_emplace(t.Symbol);
      if (fresh) order.push_back(t.Symbol);
      it->second.push_back(t);
    }
    for (const std::string& symbol : order) addGroup(*out, std::move(lists[symbol]));
    out->grouped = false;
    out->rest = std::make_shared<const database::Snapshot>(std::move(read));
    return out;
  }
  for (const auto& [begin, end] : runs) {
    addGroup(*out, std::vector<model::Trade>(std::make_move_iterator(trades.begin() + static_cast<ptrdiff_t>(begin)),
                                             std::make_move_iterator(trades.begin() + static_cast<ptrdiff_t>(end))));
  }
  std::vector<model::Trade>().swap(trades);  // its storage goes, not only its rows
  out->rest = std::make_shared<const database::Snapshot>(std::move(read));
  return out;
}

// `old`'s groups with those of `symbols` replaced by `fresh` (none where a
// symbol has no trades left), in the order of their first ids as a whole
// read gives them.
KeptPtr spliced(const Service::KeptTrades& old, const std::set<std::string, std::less<>>& symbols,
                std::unordered_map<std::string, std::vector<model::Trade>>& fresh) {
  std::vector<std::pair<int64_t, Group>> groups;
  groups.reserve(old.groups.size() + fresh.size());
  for (size_t i = 0; i < old.groups.size(); ++i) {
    if (!symbols.contains(old.groups[i]->front().Symbol)) groups.emplace_back(old.firstIDs[i], old.groups[i]);
  }
  for (auto& [symbol, trades] : fresh) {
    if (trades.empty()) continue;
    const int64_t first = lowestID(trades);
    groups.emplace_back(first, std::make_shared<const std::vector<model::Trade>>(std::move(trades)));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto out = std::make_shared<Service::KeptTrades>();
  out->rest = old.rest;
  for (auto& [first, group] : groups) {
    out->firstIDs.push_back(first);
    out->groups.push_back(std::move(group));
  }
  return out;
}

// The kept lists with the groups' trades in one list.
SnapshotPtr flattened(const Service::KeptTrades& kept) {
  if (!kept.grouped) return kept.rest;
  auto next = std::make_shared<database::Snapshot>();
  size_t total = 0;
  for (const Group& g : kept.groups) total += g->size();
  next->Trades.reserve(total);
  for (const Group& g : kept.groups) next->Trades.insert(next->Trades.end(), g->begin(), g->end());
  const database::Snapshot& rest = *kept.rest;
  next->Prices = rest.Prices;
  next->Rates = rest.Rates;
  next->Companies = rest.Companies;
  next->Dividends = rest.Dividends;
  next->Splits = rest.Splits;
  next->Accounts = rest.Accounts;
  next->Cash = rest.Cash;
  return next;
}

}  // namespace

Result<KeptPtr> Service::CurrentTrades() const {
  // Taken before the read, so a commit after it shows as a new generation.
  auto generation = DataGeneration();
  if (!generation) {
    auto read = database::ReadSnapshot(*db_);
    if (!read) return std::unexpected(std::move(read.error()));
    return groupsOf(std::move(*read));
  }
  std::lock_guard lock(snapshotMu_);
  if (kept_ && snapshotGeneration_ == *generation) return kept_;
  auto fresh = refreshTrades();
  if (!fresh) {
    kept_.reset();  // what follows a failure is compared with nothing
    return fresh;
  }
  kept_ = *fresh;
  snapshotGeneration_ = *generation;
  return kept_;
}

Result<size_t> Service::CountTrades() const {
  auto kept = CurrentTrades();
  if (!kept) return std::unexpected(std::move(kept.error()));
  // Every trade is in a group, grouped as read or not.
  size_t n = 0;
  for (const auto& g : (*kept)->groups) n += g->size();
  return n;
}

Result<SnapshotPtr> Service::CurrentSnapshot() const {
  auto kept = CurrentTrades();
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (!(*kept)->grouped) return (*kept)->rest;
  std::lock_guard lock(snapshotMu_);
  if (snapshotOf_ != *kept) {
    // The one list of older groups goes first: two of them are never held.
    snapshot_.reset();
    snapshotOf_.reset();
    snapshot_ = flattened(**kept);
    snapshotOf_ = *kept;
  }
  return snapshot_;
}

// Under snapshotMu_: the trades now, from the kept ones and what the change
// log tells moved since, or read whole.
Result<KeptPtr> Service::refreshTrades() const {
  auto conn = db_->Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  if (kept_ && kept_->grouped && snapshotLogged_) {
    auto tx = database::Transaction::BeginRead(**conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto changes = database::ChangesSince(**conn, snapshotSeq_);
    if (changes && changes->complete &&
        std::all_of(changes->changes.begin(), changes->changes.end(), tradesOnly)) {
      std::set<std::string, std::less<>> symbols;
      for (const database::Change& c : changes->changes) {
        if (c.table != "position") symbols.insert(c.key);
      }
      if (symbols.empty()) {
        // Each thread's watch sees a commit once, so one write moves the
        // generation more than once; nothing of the snapshot's moved.
        (void)tx->Commit();
        snapshotSeq_ = changes->through;
        return kept_;
      }
      int64_t fallback = 0;
      for (const model::Account& a : kept_->rest->Accounts) {
        if (a.Default) fallback = a.ID;
      }
      std::unordered_map<std::string, std::vector<model::Trade>> read;
      // Past a few dozen symbols one read of everything costs less than
      // each symbol's trades by the index.
      bool ok = symbols.size() <= 48;
      for (const std::string& symbol : symbols) {
        if (!ok) break;
        auto trades = database::ScanSymbolTrades(**conn, symbol);
        if (!trades) {
          ok = false;  // the whole read below tells what failed
          break;
        }
        for (model::Trade& t : *trades) {
          if (t.AccountID == 0) t.AccountID = fallback;
        }
        read.emplace(symbol, std::move(*trades));
      }
      (void)tx->Commit();
      if (ok) {
        snapshotSeq_ = changes->through;
        return spliced(*kept_, symbols, read);
      }
    }
  }
  // Read whole. The seq is taken first: the lists are at least that new,
  // and what moves after it is read again next time.
  auto last = database::LastChange(**conn);
  snapshotLogged_ = last.has_value();
  if (last) snapshotSeq_ = *last;
  auto read = database::ReadSnapshot(*db_);
  if (!read) return std::unexpected(std::move(read.error()));
  return groupsOf(std::move(*read));
}

}  // namespace service
