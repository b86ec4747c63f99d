// The position rebuild.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "database/company.h"
#include "database/portfolio.h"
#include "database/dividends.h"
#include "database/splits.h"
#include "database/trades.h"
#include "domain/holdings.h"
#include "model/trade.h"
#include "platform/log/log.h"
#include "platform/quote.h"
#include "service/service.h"

namespace service {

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
  // Folded in date order, so a back-dated trade counts where it belongs.
  auto trades = database::ScanTrades(DB(), database::TradeOrder::BySymbol);
  if (!trades) {
    std::string text = "Failed to get the trades from db: " + trades.error().text;
    platform::logging::StdoutRaw(text);
    return platform::Fail(std::move(text));
  }
  auto splits = database::GetSplits(DB());
  if (!splits) {
    std::string text = "Failed to get the splits from db: " + splits.error().text;
    platform::logging::StdoutRaw(text);
    return platform::Fail(std::move(text));
  }
  std::vector<model::Position> positions = domain::FoldPositions(*trades, *splits);
  // A figure that is not finite could never be listed again, and a symbol
  // without a company cannot be stored: either holds back its own position
  // only (its stored row stays as it was). Both are named in the log and
  // make the rebuild fail.
  std::vector<std::string> infinite;
  std::erase_if(positions, [&](const model::Position& p) {
    if (std::isfinite(p.CostBasis) && std::isfinite(p.Weight)) return false;
    infinite.push_back(p.Symbol);
    return true;
  });
  auto companies = database::GetAllCompanies(DB());
  if (!companies) {
    return platform::Fail("Failed to insert the new postions number into db: " + companies.error().text);
  }
  std::set<std::string, std::less<>> known;
  for (const model::Company& c : *companies) known.insert(c.Symbol);
  std::vector<std::string> skipped;
  std::erase_if(positions, [&](const model::Position& p) {
    if (known.contains(p.Symbol)) return false;
    skipped.push_back(p.Symbol);
    return true;
  });
  // Kept rows of held-back symbols must survive the rebuild's clearing.
  if (!infinite.empty()) {
    auto stored = database::GetPositions(DB());
    if (!stored) {
      return platform::Fail("Failed to insert the new postions number into db: " + stored.error().text);
    }
    for (const model::Position& p : *stored) {
      if (std::find(infinite.begin(), infinite.end(), p.Symbol) != infinite.end()) positions.push_back(p);
    }
  }
  if (auto stored = database::UpdatePositions(DB(), positions); !stored) {
    return platform::Fail("Failed to insert the new postions number into db: " + stored.error().text);
  }
  auto names = [](std::vector<std::string>& symbols) {
    std::sort(symbols.begin(), symbols.end());
    std::string text;
    for (const std::string& symbol : symbols) text += (text.empty() ? "" : ", ") + platform::Quote(symbol);
    return text;
  };
  if (!infinite.empty()) {
    platform::logging::Log("Positions kept as they were, cost basis not finite for symbol " + names(infinite));
  }
  if (!skipped.empty()) {
    platform::logging::Log("Positions skipped, no company with symbol " + names(skipped));
    return platform::Fail("Failed to insert the new postions number into db: could not find company " +
                          skipped.front() + ": no company with symbol " + platform::Quote(skipped.front()));
  }
  if (!infinite.empty()) return platform::Fail("the cost basis of " + infinite.front() + " is not finite");
  return {};
}

}  // namespace service
