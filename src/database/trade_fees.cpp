/*
 * Writes a trade and its fee as one unit, and reads trades back joined with their fees. The insert
 * takes the new trade's id from the connection and uses it as the key of the fee row, committing
 * once both are in. The read collects the rows first and orders them in memory, since stored times
 * may carry different offsets.
 */
#include "database/trade_fees.h"

#include <algorithm>
#include <utility>

#include "database/connection.h"
#include "database/statement.h"

namespace database {
namespace {

// The same statement the plain trade insert runs.
constexpr std::string_view kInsertTrade =
    "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertFee = "INSERT INTO trade_fees (trade_id, fee) VALUES (?, ?)";
// The LEFT JOIN keeps trades that have no fee row, and coalesce turns their NULL into 0. traded_at
// has to stay a plain column: wrapped in an expression it would lose its declared type and
// ColumnTime would fail.
constexpr std::string_view kSelectFeeTrades =
    "SELECT t.id, t.symbol, t.currency_code, t.shares, t.type, t.price, t.traded_at, "
    "coalesce(f.fee, 0) FROM trades t LEFT JOIN trade_fees f ON f.trade_id = t.id";

}  // namespace

Result<int64_t> InsertTradeWithFee(DB& db, const model::Trade& trade, double fee) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  int64_t id = 0;
  {
    auto stmt = (*conn)->Prepare(kInsertTrade);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->Bind(1, trade.Symbol)
        .Bind(2, trade.CurrencyCode)
        .Bind(3, trade.Shares)
        .Bind(4, static_cast<int64_t>(trade.Product))
        .Bind(5, static_cast<int64_t>(trade.Type))
        .Bind(6, trade.Price)
        .Bind(7, trade.Date);
    if (auto done = stmt->Run(); !done) return std::unexpected(std::move(done.error()));
    // The id is read before the fee insert, which would otherwise count as the connection's last
    // insert.
    id = (*conn)->LastInsertRowId();
  }
  if (fee != 0) {
    auto stmt = (*conn)->Prepare(kInsertFee);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->Bind(1, id).Bind(2, fee);
    if (auto done = stmt->Run(); !done) return std::unexpected(std::move(done.error()));
  }
  // Each earlier return skips this commit, so a failed fee insert does not leave a trade without
  // its fee.
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return id;
}

Result<std::vector<model::FeeTrade>> GetFeeTrades(DB& db) {
  std::vector<model::FeeTrade> trades;
  {
    // The inner block ends the statement and then the connection lease, so neither is held during
    // the sort.
    auto conn = db.Acquire();
    if (!conn) return std::unexpected(std::move(conn.error()));
    auto stmt = (*conn)->Prepare(kSelectFeeTrades);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (;;) {
      auto row = stmt->Step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      auto date = stmt->ColumnTime(6);
      if (!date) return std::unexpected(std::move(date.error()));
      model::FeeTrade& t = trades.emplace_back();
      t.ID = stmt->ColumnInt(0);
      t.Symbol = stmt->ColumnTextView(1);
      t.CurrencyCode = stmt->ColumnTextView(2);
      t.Shares = stmt->ColumnInt(3);
      t.Type = static_cast<model::TradeType>(stmt->ColumnInt(4));
      t.Price = stmt->ColumnDouble(5);
      t.Date = *date;
      t.Fee = stmt->ColumnDouble(7);
    }
  }
  // Text order would be wrong across offsets: 10:00+02:00 is 08:00 UTC and must come before
  // 09:00+00:00 of the same day. The id breaks ties, which makes the result the same on every
  // call, as std::sort is not stable.
  std::sort(trades.begin(), trades.end(), [](const model::FeeTrade& a, const model::FeeTrade& b) {
    const auto order = a.Date.CompareInstant(b.Date);
    return order != 0 ? order < 0 : a.ID < b.ID;
  });
  return trades;
}

}  // namespace database
