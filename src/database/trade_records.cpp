#include "database/trade_records.h"

#include <fmt/format.h>

#include <utility>

#include "database/connection.h"
#include "database/trade_fee_rows.h"

namespace database {
namespace {

constexpr std::string_view kSelectTrades =
    "SELECT id, symbol, currency_code, shares, product, type, price, traded_at FROM trades ORDER BY id";
constexpr std::string_view kSelectDividends =
    "SELECT id, symbol, currency_code, product, value, tax_amount, tax_rate, net_value, payment_date "
    "FROM dividends ORDER BY id";
constexpr std::string_view kUpdateTrade =
    "UPDATE trades SET symbol = ?, currency_code = ?, shares = ?, product = ?, type = ?, price = ?, "
    "traded_at = ? WHERE id = ? RETURNING id";
constexpr std::string_view kDeleteTrade = "DELETE FROM trades WHERE id = ? RETURNING id";
constexpr std::string_view kUpdateDividend =
    "UPDATE dividends SET symbol = ?, currency_code = ?, product = ?, value = ?, tax_amount = ?, "
    "tax_rate = ?, net_value = ?, payment_date = ? WHERE id = ? RETURNING id";
constexpr std::string_view kDeleteDividend = "DELETE FROM dividends WHERE id = ? RETURNING id";
// The same statements as the single inserts.
constexpr std::string_view kInsertTrade =
    "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertDividend =
    "INSERT INTO dividends (symbol, currency_code, product, value, tax_amount, tax_rate, "
    "net_value, payment_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Binds the seven columns of one trade at parameters from + 1 to from + 7.
void bindTrade(Statement& stmt, const model::Trade& t, int from = 0) {
  stmt.Bind(from + 1, t.Symbol)
      .Bind(from + 2, t.CurrencyCode)
      .Bind(from + 3, t.Shares)
      .Bind(from + 4, static_cast<int64_t>(t.Product))
      .Bind(from + 5, static_cast<int64_t>(t.Type))
      .Bind(from + 6, t.Price)
      .Bind(from + 7, t.Date);
}

// Rows of one import statement. The table's AUTOINCREMENT bookkeeping runs
// once a statement, so many rows a statement save most of its cost.
constexpr size_t kTradeBatch = 64;

// kInsertTrade with kTradeBatch rows of parameters; fixed text.
const std::string& insertTradeBatch() {
  static const std::string sql = [] {
    std::string s(kInsertTrade);
    for (size_t i = 1; i < kTradeBatch; ++i) s += ", (?, ?, ?, ?, ?, ?, ?)";
    return s;
  }();
  return sql;
}

void bindDividend(Statement& stmt, const model::Dividend& d) {
  stmt.Bind(1, d.Symbol)
      .Bind(2, d.CurrencyCode)
      .Bind(3, static_cast<int64_t>(d.Product))
      .Bind(4, d.Value)
      .Bind(5, d.TaxAmount)
      .Bind(6, d.TaxRate)
      .Bind(7, d.NetValue)
      .Bind(8, d.PaymentDate);
}

// Runs a "... WHERE id = ? RETURNING id" statement; true when a row matched.
Result<bool> touched(Statement& stmt) {
  auto row = stmt.Step();
  if (!row) return std::unexpected(std::move(row.error()));
  const bool found = *row;
  if (found) {
    if (auto rest = stmt.Step(); !rest) return std::unexpected(std::move(rest.error()));
  }
  return found;
}

// Runs `change` inside one write transaction and commits when it found its row.
Result<bool> inTransaction(DB& db, auto&& change) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  Result<bool> found = change(**conn);
  if (!found || !*found) return found;
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return true;
}

}  // namespace

Result<std::vector<TradeRecord>> GetTradeRecords(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto fees = ReadTradeFees(**conn);
  if (!fees) return std::unexpected(std::move(fees.error()));
  auto stmt = (*conn)->Prepare(kSelectTrades);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::vector<TradeRecord> out;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto date = stmt->ColumnTime(7);
    if (!date) return std::unexpected(std::move(date.error()));
    TradeRecord& r = out.emplace_back();
    r.ID = stmt->ColumnInt(0);
    r.Trade.Symbol = stmt->ColumnTextView(1);
    r.Trade.CurrencyCode = stmt->ColumnTextView(2);
    r.Trade.Shares = stmt->ColumnInt(3);
    r.Trade.Product = static_cast<model::TradeProduct>(stmt->ColumnInt(4));
    r.Trade.Type = static_cast<model::TradeType>(stmt->ColumnInt(5));
    r.Trade.Price = stmt->ColumnDouble(6);
    r.Trade.Date = *date;
    if (auto f = fees->find(r.ID); f != fees->end()) r.Fee = f->second;
  }
  return out;
}

Result<std::vector<DividendRecord>> GetDividendRecords(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto stmt = (*conn)->Prepare(kSelectDividends);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::vector<DividendRecord> out;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto date = stmt->ColumnTime(8);
    if (!date) return std::unexpected(std::move(date.error()));
    DividendRecord& r = out.emplace_back();
    r.ID = stmt->ColumnInt(0);
    r.Dividend.Symbol = stmt->ColumnTextView(1);
    r.Dividend.CurrencyCode = stmt->ColumnTextView(2);
    r.Dividend.Product = static_cast<model::TradeProduct>(stmt->ColumnInt(3));
    r.Dividend.Value = stmt->ColumnDouble(4);
    r.Dividend.TaxAmount = stmt->ColumnDouble(5);
    r.Dividend.TaxRate = stmt->ColumnDouble(6);
    r.Dividend.NetValue = stmt->ColumnDouble(7);
    r.Dividend.PaymentDate = *date;
  }
  return out;
}

Result<bool> UpdateTrade(DB& db, int64_t id, const model::Trade& trade, double fee) {
  return inTransaction(db, [&](Connection& conn) -> Result<bool> {
    bool found = false;
    {
      auto stmt = conn.Prepare(kUpdateTrade);
      if (!stmt) return std::unexpected(std::move(stmt.error()));
      bindTrade(*stmt, trade);
      stmt->Bind(8, id);
      auto hit = touched(*stmt);
      if (!hit) return hit;
      found = *hit;
    }
    if (!found) return false;
    if (auto done = WriteTradeFee(conn, id, fee); !done) return std::unexpected(std::move(done.error()));
    return true;
  });
}

Result<bool> DeleteTrade(DB& db, int64_t id) {
  return inTransaction(db, [&](Connection& conn) -> Result<bool> {
    // The fee goes first: its row refers to the trade.
    if (auto done = WriteTradeFee(conn, id, 0); !done) return std::unexpected(std::move(done.error()));
    auto stmt = conn.Prepare(kDeleteTrade);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->Bind(1, id);
    return touched(*stmt);
  });
}

Result<bool> UpdateDividend(DB& db, int64_t id, const model::Dividend& dividend) {
  return inTransaction(db, [&](Connection& conn) -> Result<bool> {
    auto stmt = conn.Prepare(kUpdateDividend);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    bindDividend(*stmt, dividend);
    stmt->Bind(9, id);
    return touched(*stmt);
  });
}

Result<bool> DeleteDividend(DB& db, int64_t id) {
  return inTransaction(db, [&](Connection& conn) -> Result<bool> {
    auto stmt = conn.Prepare(kDeleteDividend);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->Bind(1, id);
    return touched(*stmt);
  });
}

Status InsertImport(DB& db, const std::vector<ImportRow>& rows) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  std::vector<std::pair<int64_t, double>> fees;
  {
    auto single = (*conn)->Prepare(kInsertTrade);
    if (!single) return std::unexpected(std::move(single.error()));
    auto batch = (*conn)->Prepare(insertTradeBatch());
    if (!batch) return std::unexpected(std::move(batch.error()));
    auto dividend = (*conn)->Prepare(kInsertDividend);
    if (!dividend) return std::unexpected(std::move(dividend.error()));
    std::vector<size_t> pending;  // trades not yet inserted, in order
    pending.reserve(kTradeBatch);
    auto fail = [](size_t first, size_t last, const platform::Error& e) {
      if (first == last) return platform::Fail(fmt::format("row {}: {}", first, e.text));
      return platform::Fail(fmt::format("rows {} to {}: {}", first, last, e.text));
    };
    // A full batch goes in one statement; a shorter run row by row.
    auto flush = [&]() -> Status {
      if (pending.size() == kTradeBatch) {
        for (size_t k = 0; k < pending.size(); ++k) bindTrade(*batch, rows[pending[k]].Trade, static_cast<int>(k * 7));
        if (auto done = batch->Run(); !done) return fail(pending.front(), pending.back(), done.error());
        // One statement's rows take consecutive ids, in VALUES order.
        const int64_t first = (*conn)->LastInsertRowId() - static_cast<int64_t>(kTradeBatch) + 1;
        for (size_t k = 0; k < pending.size(); ++k) fees.emplace_back(first + static_cast<int64_t>(k), rows[pending[k]].Fee);
      } else {
        for (size_t i : pending) {
          bindTrade(*single, rows[i].Trade);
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
      if (auto done = flush(); !done) return done;
      bindDividend(*dividend, r.Dividend);
      if (auto done = dividend->Run(); !done) return fail(i, i, done.error());
    }
    if (auto done = flush(); !done) return done;
    if (auto done = WriteNewTradeFees(**conn, fees); !done) {
      return platform::Fail("fees: " + done.error().text);
    }
  }
  return tx->Commit();
}

}  // namespace database
