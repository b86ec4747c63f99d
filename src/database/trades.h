// Trades together with their fees. A fee lives in trade_fees, one row per
// trade that has one, so the trades table and its statements stay as they
// are; a trade without a row there has fee 0.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "model/market.h"
#include "model/trade.h"

namespace database {

// The fee rows alone. These run on the caller's connection, inside its
// transaction.
//
// Sets the fee of trade `id` (0 removes its row).
[[nodiscard]] Status WriteTradeFee(Connection& conn, int64_t id, double fee);
// Sets the fees of many trades at once; those of 0 are skipped (the
// trades are new and have none yet).
[[nodiscard]] Status WriteNewTradeFees(Connection& conn, const std::vector<std::pair<int64_t, double>>& fees);
// Every fee other than 0, by trade id.
[[nodiscard]] Result<std::unordered_map<int64_t, double>> ReadTradeFees(Connection& conn);

// Stores the trade as InsertTrade does and, when `fee` is not 0, its fee,
// in one transaction: either both are stored or neither. Returns the new
// trade's id. A failure carries the engine's text.
[[nodiscard]] Result<int64_t> InsertTradeWithFee(DB& db, const model::Trade& trade, double fee);

// One stored trade as a date-ordered scan gives it: the texts are indices
// into DatedTrades::Texts, so that a large list holds each symbol once.
struct DatedTrade {
  int64_t ID = 0;
  uint32_t Symbol = 0;
  uint32_t CurrencyCode = 0;
  model::TradeType Type = model::BuyType;
  int64_t Shares = 0;
  double Price = 0;
  double Fee = 0;
  platform::timetext::Time Date;
};
struct DatedTrades {
  std::vector<std::string> Texts;
  std::vector<DatedTrade> Trades;
};

// Every stored trade with its fee, in date order: by instant (whatever
// offset each was stored with), equal instants by id. Dates are read as
// GetTrades reads them; a value that is no time (REAL, NULL) fails the
// read. A failure carries the engine's text.
[[nodiscard]] Result<DatedTrades> GetDatedTrades(DB& db);

// The same trades grouped by symbol (in the order the symbols first occur),
// each symbol's trades in date order as above: all a per-symbol fold needs,
// for less work than the full order.
[[nodiscard]] Result<DatedTrades> GetDatedTradesBySymbol(DB& db);

// The list of GetDatedTradesBySymbol as records: grouped by symbol, each
// symbol's trades in date order.
[[nodiscard]] Result<std::vector<model::FeeTrade>> GetFeeTrades(DB& db);

}  // namespace database
