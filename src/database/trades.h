// The trade store: the trades table and the fees beside it. A fee lives in
// trade_fees, one row per trade that has one, so the trades table and its
// statements stay as they are; a trade without a row there has fee 0.
//
// Shares are stored in the trades' `shares` column: a whole count as an
// integer (as it always was), a fractional one as a REAL, which reads back
// as the same quantity for up to 15 significant digits.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "database/statement.h"
#include "model/market.h"
#include "model/account.h"
#include "model/trade.h"

namespace database {

inline constexpr std::string_view kInsertTrade =
    "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
// The parameters one trade takes in kInsertTrade.
inline constexpr int kTradeColumns = 7;

// The index of trades by symbol, which the per-symbol reads use: its name,
// and its definition in the form the schema table keeps (a migration makes
// it; a bulk import drops it and makes it again). It holds every column a
// symbol's read takes, so that read is one run of index pages instead of a
// row lookup a trade, scattered over the table.
inline constexpr std::string_view kTradesBySymbol = "trades_by_symbol_rows";
inline constexpr std::string_view kCreateTradesBySymbol =
    "CREATE INDEX trades_by_symbol_rows ON trades(symbol, id, currency_code, shares, product, type, price, traded_at)";
static_assert(kCreateTradesBySymbol.substr(13).starts_with(kTradesBySymbol));

// Binds a quantity the way the shares columns hold it.
void BindShares(Statement& stmt, int index, const model::Quantity& shares);
// Reads a shares column back.
model::Quantity ColumnShares(const Statement& row, int column);

// Binds the seven columns of one trade, in kInsertTrade's order, at
// parameters from + 1 to from + 7.
void BindTrade(Statement& stmt, const model::Trade& t, int from = 0);
// Reads the seven columns of one trade, in kInsertTrade's order, from
// columns from to from + 6 of a result row (no id, no fee).
[[nodiscard]] Result<model::Trade> ReadTrade(const Statement& row, int from = 0);

// Stores the trade and, when its Fee is not 0, the fee (and when its
// AccountID is not 0, its account), in one transaction: all or nothing. The table's CHECK clauses decide what is
// accepted (type 0 or 1, product 0 to 4); the date keeps its offset.
// Returns the new id; a failure carries the engine's text.
[[nodiscard]] Result<int64_t> InsertTrade(DB& db, const model::Trade& trade);

// All trades in the order the engine returns them, each date with the
// offset it was stored with; no ids, no fees (the trade list's reading).
[[nodiscard]] Result<std::vector<model::Trade>> GetTrades(DB& db);

// Every trade with its id and fee, by id.
[[nodiscard]] Result<std::vector<model::Trade>> GetTradeRecords(DB& db);

// How ScanTrades orders the trades.
enum class TradeOrder {
  // By instant (whatever offset each was stored with), equal instants by id.
  ByDate,
  // Grouped by symbol (in the order the symbols first occur), each symbol's
  // trades by date as above: all a per-symbol fold needs, for less work.
  BySymbol,
};

// Every stored trade with its id and fee, in `order`. Dates are read as
// GetTrades reads them; a value that is no time (REAL, NULL) fails the
// read with "traded_at: not a time". Other failures carry the engine's text.
[[nodiscard]] Result<std::vector<model::Trade>> ScanTrades(Connection& conn, TradeOrder order);
[[nodiscard]] Result<std::vector<model::Trade>> ScanTrades(DB& db, TradeOrder order);

// The trades of `symbol` with their ids, fees and filed accounts (0 for
// none), by date as ScanTrades orders one symbol's trades (through the
// index by symbol, where the file has it). A date that is no time fails
// with the engine's text.
[[nodiscard]] Result<std::vector<model::Trade>> ScanSymbolTrades(Connection& conn, std::string_view symbol);

// Replaces the trade `id` and its fee (and its account, when AccountID is
// not 0) in one transaction; false (and no
// change) when there is no such trade. Failures carry the engine's text.
[[nodiscard]] Result<bool> UpdateTrade(DB& db, int64_t id, const model::Trade& trade);
// Removes the trade `id` and its fee; false when there is no such trade.
[[nodiscard]] Result<bool> DeleteTrade(DB& db, int64_t id);

// One row of an import: a trade (with its fee), a dividend, or a cash entry;
// a trade's or dividend's AccountID other than 0 files it there.
using ImportRow = std::variant<model::Trade, model::Dividend, model::CashEntry>;

// Appends every row in order (so ids follow the list) in one transaction:
// all are stored or none. Failures carry "row %d: " (or "rows %d to %d: "
// for rows stored by one statement) and the engine's text, %d being the
// index in `rows` counted from 0. The `splits` go in the same transaction,
// after the rows ("split %d: " on failure). An import of at least
// kQuietWriteRows trades, and at least half as many as are already stored,
// drops kTradesBySymbol first and makes it again before it commits, so that
// the index is built in one sorted pass; a failure leaves it as it was.
[[nodiscard]] Status InsertImport(DB& db, const std::vector<ImportRow>& rows,
                                  const std::vector<model::Split>& splits = {});

}  // namespace database
