// The position rebuild and the trade endpoints.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "database/company.h"
#include "database/portfolio.h"
#include "database/trade_fees.h"
#include "model/limits.h"
#include "model/trade.h"
#include "platform/http/reply.h"
#include "platform/json/reader.h"
#include "platform/http/json_reply.h"
#include "platform/log/log.h"
#include "platform/quote.h"
#include "service/fold.h"
#include "api/records.h"
#include "service/service.h"
#include "api/trade_body.h"

namespace service {
namespace {

namespace json = platform::json;
using platform::http::Request;
using platform::http::Response;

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
  // Folded in date order, so a back-dated trade counts where it belongs.
  auto trades = database::GetDatedTradesBySymbol(DB());
  if (!trades) {
    std::string text = "Failed to get the trades from db: " + trades.error().text;
    platform::logging::StdoutRaw(text);
    return platform::Fail(std::move(text));
  }
  PositionFold fold;
  for (const database::DatedTrade& t : trades->Trades) {
    fold.Add(trades->Texts[t.Symbol], trades->Texts[t.CurrencyCode], t.Shares, t.Type, t.Price);
  }
  std::vector<model::Position> positions = fold.Positions();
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

Handler Service::AddTradeHandler() {
  return [this](const Request& r, Response& w) {
    auto body = CheckedTradeBody(DB(), r, w);
    if (!body) return;
    const model::AddTradeRequest& req = *body;
    switch (req.Type) {
      case model::BuyType:
      case model::SellType: {
        auto trade = req.ToTrade();
        if (!trade) return platform::http::Error(w, "failed to build trade: " + trade.error().text, 400);
        auto fee = ReadTradeFee(r);
        if (!fee) return platform::http::Error(w, fee.error().text, 400);
        if (auto stored = database::InsertTradeWithFee(DB(), *trade, *fee); !stored) {
          return platform::http::Error(w, "failed to insert trade: " + stored.error().text, 500);
        }
        // A failed rebuild is no failure of the request: the trade stays.
        const bool rebuilt = UpdatePositionByTradeList().has_value();
        (void)platform::http::WriteJSON(w, 200,
                              json::Value::Map{{"position_update", rebuilt}, {"success", true}});
        return;
      }
      case model::DividendType: {
        auto dividend = req.ToDividend();
        if (!dividend) {
          return platform::http::Error(w, "failed to build dividend: " + dividend.error().text, 400);
        }
        if (auto stored = database::InsertDividend(DB(), *dividend); !stored) {
          return platform::http::Error(w, "failed to insert dividend: " + stored.error().text, 500);
        }
        (void)platform::http::WriteJSON(w, 200, json::Value::Map{{"success", true}});
        return;
      }
    }
  };
}

Handler Service::GetTradeListHandler() {
  return [this](const Request&, Response& w) {
    auto trades = GetTrades();
    if (!trades) return platform::http::Error(w, "failed to fetch trades: " + trades.error().text, 500);
    auto text = EncodeList(*trades);
    if (!text) return platform::http::Error(w, "failed to encode trades: " + text.error().text, 500);
    // What WriteReply does, but the list (megabytes with many trades) is
    // handed over rather than copied.
    w.headers.Set("Content-Type", "application/json");
    w.WriteHeader(200);
    w.body = std::move(*text);
  };
}

Handler Service::GetPositionListHandler() {
  return [this](const Request&, Response& w) {
    auto positions = GetPositions();
    if (!positions) {
      return platform::http::Error(w, "failed to fetch postiton: " + positions.error().text, 500);
    }
    auto text = EncodeList(*positions);
    if (!text) return platform::http::Error(w, "failed to encode positions: " + text.error().text, 500);
    platform::http::WriteReply(w, 200, *text);
  };
}

}  // namespace service
