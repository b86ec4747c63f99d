// The one shared service: the database handle, the store forwards, the
// position rebuild and the health report. The use cases over it sit beside
// it in this folder (trades.h, market.h, companies.h, dataio.h); the
// request handlers that call them live in api/ and website/.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/company.h"
#include "model/currency.h"
#include "model/trade.h"
#include "platform/error.h"

namespace database {
class ChangeWatch;
class Connection;
class DB;
struct Snapshot;
}

namespace service {

struct KeptValuations;  // valuation_query.cpp

using platform::Result;
using platform::Error;
using platform::Status;

// The health report; written as JSON with every object's keys in byte order.
struct DatabaseHealth {
  std::string status;   // "ok" or "error: " + failure text
  std::string latency;  // duration text, empty when the check failed
  int64_t openConnections = 0;
  int64_t inUse = 0;
  int64_t idle = 0;
};
struct MemoryHealth {
  double allocMb = 0;
  double sysMb = 0;
  uint32_t numGc = 0;
};
struct HealthReport {
  std::string status;  // "ok" or "degraded"
  std::string uptime;
  DatabaseHealth database;
  MemoryHealth memory;
  std::string toolchainVersion;
  int64_t tasks = 1;
};

// Notes the process start on the monotonic clock; called first thing in main.
void MarkStartTime();
// When MarkStartTime ran (or, if it never did, when this was first asked).
std::chrono::steady_clock::time_point StartTime();

class Service {
 public:
  explicit Service(std::shared_ptr<database::DB> db) : db_(std::move(db)) {}
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  database::DB& DB() const { return *db_; }

  // Store forwards over the held handle.
  [[nodiscard]] Result<int64_t> InsertCurrency(const model::CurrencyInput& in) const;
  [[nodiscard]] Result<std::vector<model::Currency>> GetAllCurrencies() const;
  [[nodiscard]] Result<std::vector<model::Company>> GetAllCompanies() const;
  [[nodiscard]] Result<std::vector<model::Trade>> GetTrades() const;
  // How many trades are stored, from the kept trades (no list is read).
  [[nodiscard]] Result<size_t> CountTrades() const;
  [[nodiscard]] Result<std::vector<model::Position>> GetPositions() const;

  // Rebuilds the stored positions from the whole trade list. Rebuilds never
  // interleave, and one that starts after a caller's trade was stored covers
  // it, so the stored positions end up matching the newest trade list.
  // Where the file's change log tells which symbols moved since the last
  // rebuild of this service, only those are folded again and only their
  // rows rewritten, with the same rows and the same outcome as a rebuild
  // from scratch; otherwise (the first time, after a failure, a change to
  // the currencies or a position written by someone else) it is one.
  [[nodiscard]] Status UpdatePositionByTradeList();

  // Moves whenever the database file may have changed, by a write of this
  // process or of another one; take it before reading, and what was built
  // from that read stays true while a later call gives the same number.
  [[nodiscard]] Result<uint64_t> DataGeneration() const;

  // What valuation and performance read (database::ReadSnapshot, every
  // part), kept while DataGeneration gives the same number; after a change
  // that the change log pins to the trades of some symbols, only those are
  // read again. Shared and never changed; a failed read is not kept.
  [[nodiscard]] Result<std::shared_ptr<const database::Snapshot>> CurrentSnapshot() const;

  // The same kept state with the trades as one group a symbol, in the order
  // a whole read lists them, beside the rest of the snapshot (whose Trades
  // may be older than the groups: read them from the groups). After a change
  // to some symbols' trades only their groups are new; the others are the
  // same lists, so a fold of one stays true while its list is the same.
  struct KeptTrades {
    std::shared_ptr<const database::Snapshot> rest;
    std::vector<std::shared_ptr<const std::vector<model::Trade>>> groups;
    std::vector<int64_t> firstIDs;  // each group's lowest trade id
    // Whether the trades came grouped by symbol, as a whole read gives
    // them; when not, rest->Trades holds them in one list as read, and a
    // change is read whole again.
    bool grouped = true;
  };
  [[nodiscard]] Result<std::shared_ptr<const KeptTrades>> CurrentTrades() const;

  // Never fails: a failed database check is part of the report.
  HealthReport CheckHealth() const;

  // The valuations LoadValuation keeps for this service.
  KeptValuations& Valuations() const;

  // Replies of routes whose reply follows from the stored rows and the
  // request alone (no clock), kept under `key` while DataGeneration gives
  // the `generation` taken before the reads they came from; null when none
  // is kept. Only those of the newest generation are kept, a few of them.
  [[nodiscard]] std::shared_ptr<const std::string> KeptReply(uint64_t generation, std::string_view key) const;
  void KeepReply(uint64_t generation, std::string key, std::string reply) const;

 private:
  Status rebuildOnce();
  Status rebuildAll(database::Connection& conn);
  // False when a symbol's rows could not be read (a rebuild from scratch
  // then tells what failed).
  Result<bool> rebuildSymbols(database::Connection& conn, const std::set<std::string, std::less<>>& symbols);
  Status rebuildOutcome();

  std::shared_ptr<database::DB> db_;
  mutable std::once_flag changesOnce_;
  mutable std::shared_ptr<database::ChangeWatch> changes_;
  Result<std::shared_ptr<const KeptTrades>> refreshTrades() const;
  mutable std::once_flag valuationsOnce_;
  mutable std::shared_ptr<KeptValuations> valuations_;
  static constexpr size_t kKeptReplies = 8;
  mutable std::mutex repliesMu_;
  mutable uint64_t repliesGeneration_ = 0;  // under repliesMu_, as the list
  mutable std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> replies_;

  // The kept trades, the generation they are of and the change log seq
  // they cover (when snapshotLogged_), under snapshotMu_; the snapshot with
  // them in one list, when one was asked for, and the trades it is of.
  mutable std::mutex snapshotMu_;
  mutable std::shared_ptr<const KeptTrades> kept_;
  mutable std::shared_ptr<const KeptTrades> snapshotOf_;
  mutable std::shared_ptr<const database::Snapshot> snapshot_;
  mutable uint64_t snapshotGeneration_ = 0;
  mutable int64_t snapshotSeq_ = 0;
  mutable bool snapshotLogged_ = false;
  std::mutex rebuildMu_;
  std::atomic<uint64_t> rebuildRequested_{0};
  uint64_t rebuildCovered_ = 0;  // under rebuildMu_
  Status lastRebuild_;           // under rebuildMu_
  // What the stored positions are known to reflect, under rebuildMu_: the
  // change log up to positionsSeq_ (when positionsKnown_), and the symbols
  // a rebuild from scratch would hold back (cost not finite) or skip (no
  // company) at that state.
  bool positionsKnown_ = false;
  int64_t positionsSeq_ = 0;
  std::set<std::string, std::less<>> heldBack_;
  std::set<std::string, std::less<>> noCompany_;
};

// The shared service over `db`.
std::shared_ptr<Service> New(std::shared_ptr<database::DB> db);

}  // namespace service
