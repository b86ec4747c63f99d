// The position rebuild.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "database/change_log.h"
#include "database/company.h"
#include "database/connection.h"
#include "database/portfolio.h"
#include "database/splits.h"
#include "database/trades.h"
#include "domain/holdings.h"
#include "model/trade.h"
#include "platform/log/log.h"
#include "platform/quote.h"
#include "service/service.h"

namespace service {
namespace {

constexpr size_t kSymbolsReadApart = 48;

constexpr std::string_view kStoreFailed = "Failed to insert the new postions number into db: ";

// Which changes move the stored positions, and which make only a rebuild
// from scratch safe: companies and currencies decide how every row
// resolves, and a position row written by someone else is undone only by
// one.
bool movesPositions(const database::Change& c) { return c.table == "trades" || c.table == "splits"; }
bool needsEverything(const database::Change& c) {
  return c.table == "companies" || c.table == "currencies" || c.table == "position" || c.table == "bulk";
}

// The rows are stored in symbol order, so that every way of arriving at
// the same trades lists them alike.
void bySymbol(std::vector<model::Position>& positions) {
  std::stable_sort(positions.begin(), positions.end(),
                   [](const model::Position& a, const model::Position& b) { return a.Symbol < b.Symbol; });
}

bool finite(const model::Position& p) { return std::isfinite(p.CostBasis) && std::isfinite(p.Weight); }

std::string names(const std::set<std::string, std::less<>>& symbols) {
  std::string text;
  for (const std::string& symbol : symbols) text += (text.empty() ? "" : ", ") + platform::Quote(symbol);
  return text;
}

}  // namespace

Status Service::UpdatePositionByTradeList() {
  // The ticket is taken after the caller's trade was stored, so any rebuild
  // that reads the trades after the ticket was issued counts that trade.
  const uint64_t ticket = rebuildRequested_.fetch_add(1) + 1;
  std::lock_guard lock(rebuildMu_);
  if (rebuildCovered_ >= ticket) return lastRebuild_;
  // Every ticket issued up to here belongs to a trade already stored, which
  // the rebuild below reads.
  const uint64_t covers = rebuildRequested_.load();
  lastRebuild_ = rebuildOnce();
  rebuildCovered_ = covers;
  return lastRebuild_;
}

Status Service::rebuildOnce() {
  // Known again only once a rebuild below has committed.
  const bool known = positionsKnown_;
  positionsKnown_ = false;
  auto conn = DB().Acquire();
  if (!conn) {
    std::string text = "Failed to get the trades from db: " + conn.error().text;
    platform::logging::StdoutRaw(text);
    return platform::Fail(std::move(text));
  }
  // One write transaction: what is read and what is written are of one
  // state of the file, and the change log read covers every commit before.
  auto tx = database::Transaction::BeginImmediate(**conn);
  if (!tx) return platform::Fail(std::string(kStoreFailed) + "failed to clear positions: " + tx.error().text);
  // Nothing known yet: everything is read anyway, so only the log's end
  // is asked for, not every change in it.
  Result<database::Changes> changes = database::Changes{.complete = false};
  if (known) {
    changes = database::ChangesSince(**conn, positionsSeq_);
  } else if (auto last = database::LastChange(**conn)) {
    changes->through = *last;
  } else {
    changes = std::unexpected(std::move(last.error()));
  }
  Status done;
  bool logged = changes.has_value();
  if (!changes || !known || !changes->complete ||
      std::any_of(changes->changes.begin(), changes->changes.end(), needsEverything)) {
    done = rebuildAll(**conn);
  } else {
    std::set<std::string, std::less<>> symbols;
    for (const database::Change& c : changes->changes) {
      if (movesPositions(c)) symbols.insert(c.key);
    }
    // One symbol's trades come by the index, a lookup a row: past a few
    // dozen symbols one scan of the whole table costs less.
    auto folded = symbols.size() > kSymbolsReadApart ? Result<bool>(false) : rebuildSymbols(**conn, symbols);
    if (!folded) {
      done = std::unexpected(std::move(folded.error()));
    } else if (!*folded) {
      // A row that one symbol's read refused: the whole read names it as
      // a rebuild from scratch always did.
      done = rebuildAll(**conn);
    }
  }
  if (!done) return done;
  if (logged) {
    // The rows just written moved the log too; they are this rebuild's.
    auto after = database::ChangesSince(**conn, changes->through);
    if (!after) {
      logged = false;
    } else {
      positionsSeq_ = after->through;
      // Only trims the log; what was written stands either way.
      (void)database::PruneChanges(**conn, *after);
    }
  }
  if (auto committed = tx->Commit(); !committed) {
    return platform::Fail(std::string(kStoreFailed) + "failed to commit positions: " + committed.error().text);
  }
  positionsKnown_ = logged;
  return rebuildOutcome();
}

Status Service::rebuildAll(database::Connection& conn) {
  // Folded in date order, so a back-dated trade counts where it belongs.
  auto trades = database::ScanTrades(conn, database::TradeOrder::BySymbol);
  if (!trades) {
    std::string text = "Failed to get the trades from db: " + trades.error().text;
    platform::logging::StdoutRaw(text);
    return platform::Fail(std::move(text));
  }
  auto splits = database::GetSplits(conn);
  if (!splits) {
    std::string text = "Failed to get the splits from db: " + splits.error().text;
    platform::logging::StdoutRaw(text);
    return platform::Fail(std::move(text));
  }
  std::vector<model::Position> positions = domain::FoldPositions(*trades, *splits);
  trades->clear();
  trades->shrink_to_fit();
  // A figure that is not finite could never be listed again, and a symbol
  // without a company cannot be stored: either holds back its own position
  // only (its stored row stays as it was). Both are named in the log and
  // make the rebuild fail.
  std::set<std::string, std::less<>> infinite;
  std::erase_if(positions, [&](const model::Position& p) {
    if (finite(p)) return false;
    infinite.insert(p.Symbol);
    return true;
  });
  auto companies = database::GetAllCompanies(conn);
  if (!companies) return platform::Fail(std::string(kStoreFailed) + companies.error().text);
  std::set<std::string, std::less<>> known;
  for (const model::Company& c : *companies) known.insert(c.Symbol);
  std::set<std::string, std::less<>> skipped;
  std::erase_if(positions, [&](const model::Position& p) {
    if (known.contains(p.Symbol)) return false;
    skipped.insert(p.Symbol);
    return true;
  });
  // Kept rows of held-back symbols must survive the rebuild's clearing.
  if (!infinite.empty()) {
    auto stored = database::GetPositions(conn);
    if (!stored) return platform::Fail(std::string(kStoreFailed) + stored.error().text);
    for (const model::Position& p : *stored) {
      if (infinite.contains(p.Symbol)) positions.push_back(p);
    }
  }
  bySymbol(positions);
  if (auto stored = database::ReplacePositions(conn, positions); !stored) {
    return platform::Fail(std::string(kStoreFailed) + stored.error().text);
  }
  heldBack_ = std::move(infinite);
  noCompany_ = std::move(skipped);
  return {};
}

Result<bool> Service::rebuildSymbols(database::Connection& conn,
                                     const std::set<std::string, std::less<>>& symbols) {
  std::vector<std::string> rewritten;
  std::vector<model::Position> positions;
  auto heldBack = heldBack_;
  auto noCompany = noCompany_;
  for (const std::string& symbol : symbols) {
    auto trades = database::ScanSymbolTrades(conn, symbol);
    if (!trades) return false;
    auto splits = database::GetSplits(conn, symbol);
    if (!splits) return false;
    std::vector<model::Position> folded = domain::FoldPositions(*trades, *splits);
    heldBack.erase(symbol);
    noCompany.erase(symbol);
    if (!folded.empty() && !finite(folded.front())) {
      heldBack.insert(symbol);  // its row stays as it was
      continue;
    }
    if (!folded.empty()) {
      auto company = database::GetCompanyBySymbol(conn, symbol);
      if (!company) return platform::Fail(std::string(kStoreFailed) + company.error().text);
      if (!*company) {
        noCompany.insert(symbol);
        folded.clear();
      }
    }
    rewritten.push_back(symbol);
    for (model::Position& p : folded) positions.push_back(std::move(p));
  }
  // A symbol held anew goes in place when it sorts after every row kept;
  // otherwise the rows (hundreds, not the history) are written again in
  // order.
  auto stored = database::GetPositions(conn);
  if (!stored) return platform::Fail(std::string(kStoreFailed) + stored.error().text);
  const std::set<std::string_view> touched(rewritten.begin(), rewritten.end());
  std::set<std::string_view> held;
  for (const model::Position& p : positions) held.insert(p.Symbol);
  std::set<std::string_view> present;
  std::string_view lastKept;  // of the rows that stay
  for (const model::Position& p : *stored) {
    present.insert(p.Symbol);
    if ((!touched.contains(p.Symbol) || held.contains(p.Symbol)) && p.Symbol > lastKept) lastKept = p.Symbol;
  }
  const bool inPlace = std::all_of(positions.begin(), positions.end(), [&](const model::Position& p) {
    return present.contains(p.Symbol) || p.Symbol > lastKept;
  });
  Status written;
  if (inPlace) {
    bySymbol(positions);
    written = database::ReplacePositionsOf(conn, rewritten, positions);
  } else {
    for (model::Position& p : *stored) {
      if (!touched.contains(p.Symbol)) positions.push_back(std::move(p));
    }
    bySymbol(positions);
    written = database::ReplacePositions(conn, positions);
  }
  if (!written) return platform::Fail(std::string(kStoreFailed) + written.error().text);
  heldBack_ = std::move(heldBack);
  noCompany_ = std::move(noCompany);
  return true;
}

// What a rebuild from scratch of the state now stored would report.
Status Service::rebuildOutcome() {
  if (!heldBack_.empty()) {
    platform::logging::Log("Positions kept as they were, cost basis not finite for symbol " + names(heldBack_));
  }
  if (!noCompany_.empty()) {
    platform::logging::Log("Positions skipped, no company with symbol " + names(noCompany_));
    const std::string& first = *noCompany_.begin();
    return platform::Fail(std::string(kStoreFailed) + "could not find company " + first +
                          ": no company with symbol " + platform::Quote(first));
  }
  if (!heldBack_.empty()) return platform::Fail("the cost basis of " + *heldBack_.begin() + " is not finite");
  return {};
}

}  // namespace service
