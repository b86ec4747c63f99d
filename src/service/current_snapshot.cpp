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

// Changes that touch only one symbol's trades (or nothing the snapshot
// reads); any other makes the whole snapshot be read again.
bool tradesOnly(const database::Change& c) {
  return c.table == "position" ||
         (!c.key.empty() && (c.table == "trades" || c.table == "trade_fees" || c.table == "trade_accounts"));
}

// `old`'s trades with those of `symbols` replaced by `fresh` (each
// symbol's by date), groups in the order of their first id as a whole
// read gives them. Empty when `old` is not grouped by symbol.
std::optional<std::vector<model::Trade>> spliced(const std::vector<model::Trade>& old,
                                                 const std::set<std::string, std::less<>>& symbols,
                                                 std::unordered_map<std::string, std::vector<model::Trade>>& fresh) {
  struct Group {
    int64_t firstID;
    const model::Trade* begin;
    const model::Trade* end;
    std::vector<model::Trade>* replaced;
  };
  std::vector<Group> groups;
  std::set<std::string_view> seen;
  for (size_t i = 0; i < old.size();) {
    size_t j = i;
    int64_t first = old[i].ID;
    while (j < old.size() && old[j].Symbol == old[i].Symbol) first = std::min(first, old[j++].ID);
    if (!seen.insert(old[i].Symbol).second) return std::nullopt;
    if (!symbols.contains(old[i].Symbol)) groups.push_back(Group{first, &old[i], &old[0] + j, nullptr});
    i = j;
  }
  size_t total = 0;
  for (const Group& g : groups) total += static_cast<size_t>(g.end - g.begin);
  for (auto& [symbol, trades] : fresh) {
    if (trades.empty()) continue;
    int64_t first = trades.front().ID;
    for (const model::Trade& t : trades) first = std::min(first, t.ID);
    groups.push_back(Group{first, nullptr, nullptr, &trades});
    total += trades.size();
  }
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.firstID < b.firstID; });
  std::vector<model::Trade> out;
  out.reserve(total);
  for (const Group& g : groups) {
    if (g.replaced != nullptr) {
      std::move(g.replaced->begin(), g.replaced->end(), std::back_inserter(out));
    } else {
      out.insert(out.end(), g.begin, g.end);
    }
  }
  return out;
}

}  // namespace

Result<SnapshotPtr> Service::CurrentSnapshot() const {
  // Taken before the read, so a commit after it shows as a new generation.
  auto generation = DataGeneration();
  if (!generation) {
    auto read = database::ReadSnapshot(*db_);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::make_shared<const database::Snapshot>(std::move(*read));
  }
  std::lock_guard lock(snapshotMu_);
  if (snapshot_ && snapshotGeneration_ == *generation) return snapshot_;
  auto fresh = refreshSnapshot();
  if (!fresh) {
    snapshot_.reset();  // what follows a failure is compared with nothing
    return fresh;
  }
  snapshot_ = *fresh;
  snapshotGeneration_ = *generation;
  return snapshot_;
}

// Under snapshotMu_: the snapshot now, from the kept one and what the
// change log tells moved since, or read whole.
Result<SnapshotPtr> Service::refreshSnapshot() const {
  auto conn = db_->Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  if (snapshot_ && snapshotLogged_) {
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
        return snapshot_;
      }
      int64_t fallback = 0;
      for (const model::Account& a : snapshot_->Accounts) {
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
        if (auto trades = spliced(snapshot_->Trades, symbols, read)) {
          auto next = std::make_shared<database::Snapshot>();
          next->Trades = std::move(*trades);
          next->Prices = snapshot_->Prices;
          next->Rates = snapshot_->Rates;
          next->Companies = snapshot_->Companies;
          next->Dividends = snapshot_->Dividends;
          next->Splits = snapshot_->Splits;
          next->Accounts = snapshot_->Accounts;
          next->Cash = snapshot_->Cash;
          snapshotSeq_ = changes->through;
          return SnapshotPtr(std::move(next));
        }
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
  return SnapshotPtr(std::make_shared<const database::Snapshot>(std::move(*read)));
}

}  // namespace service
