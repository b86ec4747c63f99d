// Trades, dividends and the derived positions.
#pragma once

#include <concepts>
#include <functional>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "model/trade.h"

namespace database {

// Appends one trade; the table's CHECK clauses decide what is accepted
// (type 0 or 1, product 0 to 4). The date is stored with its own offset.
// A refusal carries the engine's text.
[[nodiscard]] Status InsertTrade(DB& db, const model::Trade& trade);

// Appends one dividend; failures as for InsertTrade.
[[nodiscard]] Status InsertDividend(DB& db, const model::Dividend& dividend);

// All trades in the order the engine returns them, each date with the
// offset it was stored with.
[[nodiscard]] Result<std::vector<model::Trade>> GetTrades(DB& db);

// The columns of one stored trade that the position rebuild folds. The
// texts point into the engine's row and are valid only during the call.
struct TradeToFold {
  std::string_view Symbol;
  std::string_view CurrencyCode;
  int64_t Shares = 0;
  model::TradeType Type = model::BuyType;
  double Price = 0;
};

namespace portfolio_detail {
// The trade columns a fold reads, and the note of how many there were
// (GetTrades reserves for that many).
extern const std::string_view kFoldColumns;
void NoteTradeCount(int64_t count);
}  // namespace portfolio_detail

// Calls `each` for every stored trade in the order GetTrades returns them.
// The engine calls back from inside its scan, which spares the row-by-row
// round trips of a SELECT. On a failure (the engine's text, or what `each`
// threw) `each` may have seen some of the trades.
[[nodiscard]] Status ForEachTradeToFold(DB& db, const std::function<void(const TradeToFold&)>& each);
// The same with `each` called directly, without a std::function per trade.
template <class Each>
  requires std::invocable<Each&, const TradeToFold&>
[[nodiscard]] Status ForEachTradeToFold(DB& db, Each&& each) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto seen = (*conn)->ScanRows(portfolio_detail::kFoldColumns, "trades", [&each](const Row& row) {
    TradeToFold t;
    t.Symbol = row.TextView(0);
    t.CurrencyCode = row.TextView(1);
    t.Shares = row.Int(2);
    t.Type = static_cast<model::TradeType>(row.Int(3));
    t.Price = row.Double(4);
    each(t);
  });
  if (!seen) return std::unexpected(std::move(seen.error()));
  portfolio_detail::NoteTradeCount(*seen);
  return {};
}

// All stored positions, in the order the engine returns them.
[[nodiscard]] Result<std::vector<model::Position>> GetPositions(DB& db);

// Replaces the stored positions with `positions` in one transaction: either
// the whole list is stored or the table keeps what it held, and readers see
// one or the other, never a part. A CompanyID or CurrencyID of 0 is
// resolved from Symbol or CurrencyCode. Of two positions of one company the
// later wins. Failures: "failed to clear positions: %s",
// "could not find company %s: %s", "could not find currency %s: %s",
// "failed to upsert position %s: %s", "failed to commit positions: %s".
[[nodiscard]] Status UpdatePositions(DB& db, const std::vector<model::Position>& positions);

}  // namespace database
