/*
 * Lists, changes and removes stored trades and dividends by id, and appends whole imports. The
 * single-row changes share one path: inTransaction opens the transaction, changeRow prepares and
 * binds, and touched tells from the RETURNING row whether the id existed. An import instead keeps
 * three prepared statements open across its rows, gathers trades into batches and writes their
 * fees at the end. Positions of parameters and columns must agree with the binders and readers of
 * trade_rows.
 */
#include "database/trade_records.h"

#include <fmt/format.h>

#include <utility>

#include "database/connection.h"
#include "database/query.h"
#include "database/trades.h"
#include "database/trade_rows.h"

namespace database {
namespace {

// The id stands at column 0 and the rest follow in kInsertTrade's order, which is why ReadTrade is
// called with from = 1.
constexpr std::string_view kSelectTrades =
    "SELECT id, symbol, currency_code, shares, product, type, price, traded_at FROM trades ORDER BY id";
constexpr std::string_view kSelectDividends =
    "SELECT id, symbol, currency_code, product, value, tax_amount, tax_rate, net_value, payment_date "
    "FROM dividends ORDER BY id";
// The SET list keeps BindTrade's order at parameters 1 to 7, leaving 8 for the id. RETURNING
// yields a row only when the WHERE matched, and that row is the sign of success.
constexpr std::string_view kUpdateTrade =
    "UPDATE trades SET symbol = ?, currency_code = ?, shares = ?, product = ?, type = ?, price = ?, "
    "traded_at = ? WHERE id = ? RETURNING id";
constexpr std::string_view kDeleteTrade = "DELETE FROM trades WHERE id = ? RETURNING id";
// Here BindDividend fills parameters 1 to 8, so the id is the ninth.
constexpr std::string_view kUpdateDividend =
    "UPDATE dividends SET symbol = ?, currency_code = ?, product = ?, value = ?, tax_amount = ?, "
    "tax_rate = ?, net_value = ?, payment_date = ? WHERE id = ? RETURNING id";
constexpr std::string_view kDeleteDividend = "DELETE FROM dividends WHERE id = ? RETURNING id";

// Rows of one import statement. The table's AUTOINCREMENT bookkeeping runs
// once a statement, so many rows a statement save most of its cost.
constexpr size_t kTradeBatch = 64;

// kInsertTrade with kTradeBatch rows of parameters; fixed text.
const std::string& insertTradeBatch() {
  // Built on first use and kept. kInsertTrade already has one row, so the loop adds 63 more,
  // making 64 * 7 = 448 parameters; SQLite caps the parameters of a statement, which limits how
  // far kTradeBatch can grow.
  static const std::string sql = [] {
    std::string s(kInsertTrade);
    for (size_t i = 1; i < kTradeBatch; ++i) s += ", (?, ?, ?, ?, ?, ?, ?)";
    return s;
  }();
  return sql;
}

// Runs a "... WHERE id = ? RETURNING id" statement; true when a row matched.
Result<bool> touched(Statement& stmt) {
  auto row = stmt.Step();
  if (!row) return std::unexpected(std::move(row.error()));
  const bool found = *row;
  if (found) {
    // Steps past the returned row so that the statement runs to its end and a late failure is
    // reported instead of being lost in the reset.
    if (auto rest = stmt.Step(); !rest) return std::unexpected(std::move(rest.error()));
  }
  return found;
}

// Prepares `sql`, lets `bind` set its parameters and runs it as above.
Result<bool> changeRow(Connection& conn, std::string_view sql, auto&& bind) {
  auto stmt = conn.Prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  bind(*stmt);
  return touched(*stmt);
}

// Runs `change` inside one write transaction and commits when it found its row.
Result<bool> inTransaction(DB& db, auto&& change) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  Result<bool> found = change(**conn);
  // Leaves without committing both on an error and when no row matched, so nothing that `change`
  // did before finding out is kept.
  if (!found || !*found) return found;
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return true;
}

}  // namespace

Result<std::vector<TradeRecord>> GetTradeRecords(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  // Fees are loaded into a map before the trades are read, so each trade costs one lookup in
  // memory.
  auto fees = ReadTradeFees(**conn);
  if (!fees) return std::unexpected(std::move(fees.error()));
  return QueryAll(**conn, kSelectTrades, NoBind, [&](const Statement& row) -> Result<TradeRecord> {
    auto trade = ReadTrade(row, 1);
    if (!trade) return std::unexpected(std::move(trade.error()));
    TradeRecord r;
    r.ID = row.ColumnInt(0);
    r.Trade = std::move(*trade);
    // A trade missing from the map keeps the record's default fee of 0.
    if (auto f = fees->find(r.ID); f != fees->end()) r.Fee = f->second;
    return r;
  });
}

Result<std::vector<DividendRecord>> GetDividendRecords(DB& db) {
  return QueryAll(db, kSelectDividends, NoBind, [](const Statement& row) -> Result<DividendRecord> {
    auto dividend = ReadDividend(row, 1);
    if (!dividend) return std::unexpected(std::move(dividend.error()));
    DividendRecord r;
    r.ID = row.ColumnInt(0);
    r.Dividend = std::move(*dividend);
    return r;
  });
}

Result<bool> UpdateTrade(DB& db, int64_t id, const model::Trade& trade, double fee) {
  return inTransaction(db, [&](Connection& conn) -> Result<bool> {
    auto found = changeRow(conn, kUpdateTrade, [&](Statement& stmt) {
      BindTrade(stmt, trade);
      stmt.Bind(8, id);
    });
    // The fee is written only once the trade is known to exist; otherwise a fee row could be
    // stored for an id that has no trade. A fee of 0 removes the old row.
    if (!found || !*found) return found;
    if (auto done = WriteTradeFee(conn, id, fee); !done) return std::unexpected(std::move(done.error()));
    return true;
  });
}

Result<bool> DeleteTrade(DB& db, int64_t id) {
  return inTransaction(db, [&](Connection& conn) -> Result<bool> {
    // The fee goes first: its row refers to the trade.
    if (auto done = WriteTradeFee(conn, id, 0); !done) return std::unexpected(std::move(done.error()));
    // When this finds no trade, the false result makes inTransaction skip the commit, and the fee
    // deletion above is not kept either.
    return changeRow(conn, kDeleteTrade, [&](Statement& stmt) { stmt.Bind(1, id); });
  });
}

Result<bool> UpdateDividend(DB& db, int64_t id, const model::Dividend& dividend) {
  return inTransaction(db, [&](Connection& conn) {
    return changeRow(conn, kUpdateDividend, [&](Statement& stmt) {
      BindDividend(stmt, dividend);
      stmt.Bind(9, id);
    });
  });
}

Result<bool> DeleteDividend(DB& db, int64_t id) {
  return inTransaction(db, [&](Connection& conn) {
    return changeRow(conn, kDeleteDividend, [&](Statement& stmt) { stmt.Bind(1, id); });
  });
}

Status InsertImport(DB& db, const std::vector<ImportRow>& rows) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Pairs each new trade's id with its fee, zeros included; WriteNewTradeFees passes over the
  // zeros.
  std::vector<std::pair<int64_t, double>> fees;
  {
    auto single = (*conn)->Prepare(kInsertTrade);
    if (!single) return std::unexpected(std::move(single.error()));
    auto batch = (*conn)->Prepare(insertTradeBatch());
    if (!batch) return std::unexpected(std::move(batch.error()));
    auto dividend = (*conn)->Prepare(kInsertDividend);
    if (!dividend) return std::unexpected(std::move(dividend.error()));
    // Holds indexes into `rows`. A dividend flushes the list before it is stored, so the indexes
    // are always consecutive and an error naming the first and last covers exactly the rows of the
    // batch.
    std::vector<size_t> pending;  // trades not yet inserted, in order
    pending.reserve(kTradeBatch);
    auto fail = [](size_t first, size_t last, const platform::Error& e) {
      if (first == last) return platform::Fail(fmt::format("row {}: {}", first, e.text));
      return platform::Fail(fmt::format("rows {} to {}: {}", first, last, e.text));
    };
    // A full batch goes in one statement; a shorter run row by row.
    auto flush = [&]() -> Status {
      if (pending.size() == kTradeBatch) {
        // Each trade takes the next seven parameters: k = 2 binds 15 to 21. All 64 must be filled,
        // since bindings survive Run and a short batch would store leftover trades again.
        for (size_t k = 0; k < pending.size(); ++k) BindTrade(*batch, rows[pending[k]].Trade, static_cast<int>(k) * kTradeColumns);
        if (auto done = batch->Run(); !done) return fail(pending.front(), pending.back(), done.error());
        // One statement's rows take consecutive ids, in VALUES order.
        const int64_t first = (*conn)->LastInsertRowId() - static_cast<int64_t>(kTradeBatch) + 1;
        // If the last id is 164, first is 164 - 64 + 1 = 101, and the trades get 101 to 164 in
        // list order.
        for (size_t k = 0; k < pending.size(); ++k) fees.emplace_back(first + static_cast<int64_t>(k), rows[pending[k]].Fee);
      } else {
        for (size_t i : pending) {
          BindTrade(*single, rows[i].Trade);
          if (auto done = single->Run(); !done) return fail(i, i, done.error());
          fees.emplace_back((*conn)->LastInsertRowId(), rows[i].Fee);
        }
      }
      pending.clear();
      return {};
    };
    for (size_t i = 0; i < rows.size(); ++i) {
      const ImportRow& r = rows[i];
      if (!r.IsDividend) {
        pending.push_back(i);
        if (pending.size() == kTradeBatch) {
          if (auto done = flush(); !done) return done;
        }
        continue;
      }
      // Trades waiting ahead of this dividend go in first, which keeps the inserts in list order.
      // After 70 trades, rows 0 to 63 have gone as a batch and 64 to 69 go singly here. With
      // nothing pending the call does nothing.
      if (auto done = flush(); !done) return done;
      BindDividend(*dividend, r.Dividend);
      if (auto done = dividend->Run(); !done) return fail(i, i, done.error());
    }
    // Stores the last trades, fewer than a full batch, which no later row would flush.
    if (auto done = flush(); !done) return done;
    if (auto done = WriteNewTradeFees(**conn, fees); !done) {
      return platform::Fail("fees: " + done.error().text);
    }
  }
  // The three statements have ended with the block above, so they are released before the commit.
  return tx->Commit();
}

}  // namespace database
