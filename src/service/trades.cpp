/*
 * Checks, stores, replaces and removes trades and dividends through the database layer, and works
 * out how many shares of a symbol were held at a given time. The functions share only the Service
 * they are handed and keep nothing between calls. A trade write goes to the store first and the
 * positions are rebuilt after it, while a dividend write ends at the store. Store errors come back
 * as Internal with the failed step in front, and an id that matches no row comes back as NotFound,
 * so a caller can tell the two apart.
 */
#include "service/trades.h"

#include <fmt/format.h>

#include <utility>

#include "database/accounts.h"
#include "database/currency.h"
#include "database/portfolio.h"
#include "database/dividends.h"
#include "database/splits.h"
#include "database/trades.h"
#include "domain/holdings.h"

namespace service {
namespace {

using platform::ErrorKind;
using platform::Prefixed;

// A failed store write: a failure of the server, whatever the engine said.
Error storeFailure(std::string_view step, const Error& e) {
  return Error(std::string(step) + e.text, ErrorKind::Internal);
}

}  // namespace

// Takes the request by value, so the copy it returns can carry the stored currency code. It stores
// nothing, and RecordTrade and RecordDividend do not call it, so a caller with unchecked input has
// to run it first.
Result<model::AddTradeRequest> CheckTradeRequest(Service& svc, model::AddTradeRequest req) {
  if (auto valid = req.Validate(); !valid) {
    return std::unexpected(Prefixed("failed to validate trade: ", std::move(valid.error())));
  }
  auto currency = database::GetCurrencyByCode(svc.DB(), req.CurrencyCode);
  if (!currency) return std::unexpected(storeFailure("failed to find currency: ", currency.error()));
  req.CurrencyCode = currency->Code;
  // The range test relies on the type constants running from BuyType to DividendType; a type
  // numbered past DividendType is refused until this bound moves.
  if (req.Type < model::BuyType || req.Type > model::DividendType) {
    return platform::Invalid(fmt::format("unknown trade type: {}", req.Type), "type");
  }
  // The limits come last: a body that the checks above refuse keeps their
  // message, and only one they accept can be too large to store.
  if (auto st = req.CheckLimits(); !st) return std::unexpected(std::move(st.error()));
  return req;
}

Result<bool> RecordTrade(Service& svc, const model::Trade& trade) {
  if (auto stored = database::InsertTrade(svc.DB(), trade); !stored) {
    return std::unexpected(storeFailure("failed to insert trade: ", stored.error()));
  }
  // A failed rebuild is no failure of the request: the trade stays.
  return svc.UpdatePositionByTradeList().has_value();
}

Status RecordDividend(Service& svc, const model::Dividend& dividend) {
  if (auto stored = database::InsertDividendInAccount(svc.DB(), dividend); !stored) {
    return std::unexpected(storeFailure("failed to insert dividend: ", stored.error()));
  }
  return {};
}

Result<bool> UpdateTrade(Service& svc, int64_t id, const model::Trade& trade) {
  auto found = database::UpdateTrade(svc.DB(), id, trade);
  if (!found) return std::unexpected(storeFailure("failed to update trade: ", found.error()));
  // The outer result tells whether the store worked, the inner bool whether a row had this id. A
  // missing row returns before the rebuild, since no trade changed.
  if (!*found) return platform::NotFound(fmt::format("trade {}", id));
  return svc.UpdatePositionByTradeList().has_value();
}

Result<bool> DeleteTrade(Service& svc, int64_t id) {
  auto found = database::DeleteTrade(svc.DB(), id);
  if (!found) return std::unexpected(storeFailure("failed to delete trade: ", found.error()));
  if (!*found) return platform::NotFound(fmt::format("trade {}", id));
  return svc.UpdatePositionByTradeList().has_value();
}

Status UpdateDividend(Service& svc, int64_t id, const model::Dividend& dividend) {
  auto found = database::UpdateDividend(svc.DB(), id, dividend);
  if (!found) return std::unexpected(storeFailure("failed to update dividend: ", found.error()));
  if (!*found) return platform::NotFound(fmt::format("dividend {}", id));
  // An AccountID of 0 names no account, so the move is skipped; any other id takes this second
  // store call after the fields are replaced.
  if (dividend.AccountID != 0) {
    if (auto moved = database::MoveDividend(svc.DB(), id, dividend.AccountID); !moved) {
      return std::unexpected(storeFailure("failed to update dividend: ", moved.error()));
    }
  }
  return {};
}

Status DeleteDividend(Service& svc, int64_t id) {
  auto found = database::DeleteDividend(svc.DB(), id);
  if (!found) return std::unexpected(storeFailure("failed to delete dividend: ", found.error()));
  if (!*found) return platform::NotFound(fmt::format("dividend {}", id));
  return {};
}

// Replays the symbol's trades through domain::Holdings at each call instead of reading stored
// positions, which is what lets it answer for a past date.
Result<model::Quantity> HeldAt(Service& svc, const std::string& symbol, const platform::timetext::Time& date) {
  auto trades = database::ScanTrades(svc.DB(), database::TradeOrder::BySymbol);
  if (!trades) return std::unexpected(storeFailure("failed to fetch trades: ", trades.error()));
  auto splits = database::GetSplits(svc.DB(), symbol);
  if (!splits) return std::unexpected(storeFailure("failed to fetch splits: ", splits.error()));
  domain::Holdings holdings(domain::HoldingsOptions{}, std::move(*splits));
  domain::Book& book = holdings.BookOf(symbol);
  for (const model::Trade& t : *trades) {
    // The date is inclusive: a trade at exactly this instant counts. The scan returns trades of
    // every symbol, so the others are dropped here.
    if (t.Symbol == symbol && !t.Date.After(date)) holdings.Apply(book, symbol, t);
  }
  // Covers splits dated after the last counted trade. With 10 shares bought in March, a 2-for-1
  // split in April and a date in May, the loop ends at 10 and this step makes it 20.
  holdings.SplitsUpTo(book, symbol, date);
  return book.shares;
}

Result<std::vector<model::Trade>> TradeRecords(Service& svc) {
  auto trades = database::GetTradeRecords(svc.DB());
  if (!trades) return std::unexpected(storeFailure("failed to fetch trades: ", trades.error()));
  return trades;
}

Result<std::vector<database::DividendRecord>> DividendRecords(Service& svc) {
  auto dividends = database::GetDividendRecords(svc.DB());
  if (!dividends) return std::unexpected(storeFailure("failed to fetch dividends: ", dividends.error()));
  return dividends;
}

}  // namespace service
