/*
 * Dividends are written and read through one shared layout of eight columns: BindDividend fills
 * parameters 1 to 8, and ReadDividend takes the same columns back from a chosen offset. Updating
 * and deleting both go through changeRow, which learns from the RETURNING row whether the id
 * existed. The two listings differ in order and extras: records come by id, while GetDividends
 * adds the account and sorts by payment date in memory.
 */
#include "database/dividends.h"

#include <algorithm>
#include <utility>

#include "database/query.h"

namespace database {
namespace {

// The id comes first, so the eight dividend columns start at 1 here.
constexpr std::string_view kSelectDividendRecords =
    "SELECT id, symbol, currency_code, product, value, tax_amount, tax_rate, net_value, payment_date "
    "FROM dividends ORDER BY id";
constexpr std::string_view kUpdateDividend =
    "UPDATE dividends SET symbol = ?, currency_code = ?, product = ?, value = ?, tax_amount = ?, "
    "tax_rate = ?, net_value = ?, payment_date = ? WHERE id = ? RETURNING id";
constexpr std::string_view kDeleteDividend = "DELETE FROM dividends WHERE id = ? RETURNING id";

// Runs a "... WHERE id = ? RETURNING id" statement in one write
// transaction; true when a row matched.
Result<bool> changeRow(DB& db, std::string_view sql, auto&& bind) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  // An immediate transaction takes the write lock at the start rather than at the first write.
  // Commit is reached only when a row matched and the statement finished.
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto stmt = (*conn)->Prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  bind(*stmt);
  auto row = stmt->Step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return false;
  // The first Step stopped on the returned id, which leaves the statement pending. Stepping once
  // more runs it to its end, since SQLite refuses a COMMIT while a writing statement is still
  // active.
  if (auto rest = stmt->Step(); !rest) return std::unexpected(std::move(rest.error()));
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return true;
}

// With the account each belongs to (0: the default one).
constexpr std::string_view kSelectDividends =
    "SELECT d.symbol, d.currency_code, d.product, d.value, d.tax_amount, d.tax_rate, d.net_value, "
    "d.payment_date, coalesce(a.account_id, 0) "
    "FROM dividends d LEFT JOIN dividend_accounts a ON a.dividend_id = d.id ORDER BY d.id";

}  // namespace

void BindDividend(Statement& stmt, const model::Dividend& d) {
  stmt.Bind(1, d.Symbol)
      .Bind(2, d.CurrencyCode)
      .Bind(3, static_cast<int64_t>(d.Product))
      .Bind(4, d.Value)
      .Bind(5, d.TaxAmount)
      .Bind(6, d.TaxRate)
      .Bind(7, d.NetValue)
      .Bind(8, d.PaymentDate);
}

// Offsets are relative to from: with from = 1 the symbol is column 1 and the date column 8. The
// date is read first because it is the one column whose reading can fail, so an error returns
// before anything is filled in.
Result<model::Dividend> ReadDividend(const Statement& row, int from) {
  auto date = row.ColumnTime(from + 7);
  if (!date) return std::unexpected(std::move(date.error()));
  model::Dividend d;
  d.Symbol = row.ColumnTextView(from);
  d.CurrencyCode = row.ColumnTextView(from + 1);
  d.Product = static_cast<model::TradeProduct>(row.ColumnInt(from + 2));
  d.Value = row.ColumnDouble(from + 3);
  d.TaxAmount = row.ColumnDouble(from + 4);
  d.TaxRate = row.ColumnDouble(from + 5);
  d.NetValue = row.ColumnDouble(from + 6);
  d.PaymentDate = *date;
  return d;
}

Status InsertDividend(DB& db, const model::Dividend& dividend) {
  return Execute(db, kInsertDividend, [&](Statement& stmt) { BindDividend(stmt, dividend); });
}

Result<std::vector<model::Dividend>> GetDividends(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return GetDividends(**conn);
}

Result<std::vector<DividendRecord>> GetDividendRecords(DB& db) {
  return QueryAll(db, kSelectDividendRecords, NoBind, [](const Statement& row) -> Result<DividendRecord> {
    auto dividend = ReadDividend(row, 1);
    if (!dividend) return std::unexpected(std::move(dividend.error()));
    DividendRecord r;
    r.ID = row.ColumnInt(0);
    r.Dividend = std::move(*dividend);
    return r;
  });
}

Result<bool> UpdateDividend(DB& db, int64_t id, const model::Dividend& dividend) {
  return changeRow(db, kUpdateDividend, [&](Statement& stmt) {
    BindDividend(stmt, dividend);
    // BindDividend has used parameters 1 to 8, so the id of the WHERE clause is the ninth.
    stmt.Bind(9, id);
  });
}

Result<bool> DeleteDividend(DB& db, int64_t id) {
  return changeRow(db, kDeleteDividend, [&](Statement& stmt) { stmt.Bind(1, id); });
}

Result<std::vector<model::Dividend>> GetDividends(Connection& conn) {
  auto out = QueryAll(conn, kSelectDividends, NoBind, [](const Statement& row) -> Result<model::Dividend> {
    auto d = ReadDividend(row);
    // Column 8 follows the eight that ReadDividend took from 0 to 7; it is 0 when the join found
    // no account row.
    if (d) d->AccountID = row.ColumnInt(8);
    return d;
  });
  if (!out) return out;
  // Sorting compares instants, and being stable it keeps the query's id order among equal ones:
  // ids 1, 2, 3 paid on the 3rd, 1st and 3rd at the same hour come out as 2, 1, 3.
  std::stable_sort(out->begin(), out->end(), [](const model::Dividend& a, const model::Dividend& b) {
    return a.PaymentDate.Before(b.PaymentDate);
  });
  return out;
}

}  // namespace database
