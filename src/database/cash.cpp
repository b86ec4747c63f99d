/*
 * Keeps the cash entries of the accounts: one binder and one reader translate between the model
 * and the table's columns, and the public functions pair them with fixed statements. Reads are
 * sorted in memory after the query, while updates and deletes report through RETURNING whether a
 * row was hit.
 */
#include "database/cash.h"

#include <algorithm>
#include <string>
#include <utility>

#include "database/query.h"

namespace database {
namespace {

constexpr std::string_view kInsertEntry =
    "INSERT INTO cash_entries (account_id, type, amount, currency_code, date, note) VALUES (?, ?, ?, ?, ?, ?)";
constexpr std::string_view kSelectEntries =
    "SELECT id, account_id, type, amount, currency_code, date, note FROM cash_entries ORDER BY id";
constexpr std::string_view kUpdateEntry =
    "UPDATE cash_entries SET account_id = ?, type = ?, amount = ?, currency_code = ?, date = ?, note = ? "
    "WHERE id = ? RETURNING id";
constexpr std::string_view kDeleteEntry = "DELETE FROM cash_entries WHERE id = ? RETURNING id";

// Insert and update share this binder, so both statements must list these six columns in the same
// order. The update adds its id as parameter 7.
void bindEntry(Statement& stmt, const model::CashEntry& e) {
  stmt.Bind(1, e.AccountID)
      .Bind(2, model::CashTypeName(e.Type))
      .Bind(3, e.Amount)
      .Bind(4, e.CurrencyCode)
      .Bind(5, e.Date)
      .Bind(6, e.Note);
}

// A date that cannot be read fails the entry before any other field is filled in.
Result<model::CashEntry> readEntry(const Statement& row) {
  auto date = row.ColumnTime(5);
  if (!date) return std::unexpected(std::move(date.error()));
  model::CashEntry e;
  e.ID = row.ColumnInt(0);
  e.AccountID = row.ColumnInt(1);
  // The table's CHECK clause admits the five names only.
  e.Type = model::ParseCashType(row.ColumnTextView(2)).value_or(model::CashType::Deposit);
  e.Amount = row.ColumnDouble(3);
  e.CurrencyCode = row.ColumnTextView(4);
  e.Date = *date;
  e.Note = row.ColumnTextView(6);
  return e;
}

// RETURNING yields a row only for a matched id, so an empty result means there was no such entry,
// and an engine failure stays an error.
Result<bool> changed(DB& db, std::string_view sql, auto&& bind) {
  auto row = QueryOne(db, sql, bind, [](const Statement& r) { return r.ColumnInt(0); });
  if (!row) return std::unexpected(std::move(row.error()));
  return row->has_value();
}

}  // namespace

Result<int64_t> InsertCashEntry(DB& db, const model::CashEntry& entry) {
  return ExecuteInsert(db, kInsertEntry, [&](Statement& stmt) { bindEntry(stmt, entry); });
}

Status InsertCashEntry(Connection& conn, const model::CashEntry& entry) {
  return Execute(conn, kInsertEntry, [&](Statement& stmt) { bindEntry(stmt, entry); });
}

Result<std::vector<model::CashEntry>> GetCashEntries(Connection& conn) {
  auto out = QueryAll(conn, kSelectEntries, NoBind, readEntry);
  if (!out) return out;
  // The query delivers id order and the stable sort keeps it among equal instants: ids 1, 2, 3
  // dated Tuesday, Monday, Tuesday come out as 2, 1, 3. A plain sort could swap 1 and 3.
  std::stable_sort(out->begin(), out->end(),
                   [](const model::CashEntry& a, const model::CashEntry& b) { return a.Date.Before(b.Date); });
  return out;
}

Result<std::vector<model::CashEntry>> GetCashEntries(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return GetCashEntries(**conn);
}

Result<bool> UpdateCashEntry(DB& db, int64_t id, const model::CashEntry& entry) {
  return changed(db, kUpdateEntry, [&](Statement& stmt) {
    bindEntry(stmt, entry);
    stmt.Bind(7, id);
  });
}

Result<bool> DeleteCashEntry(DB& db, int64_t id) {
  return changed(db, kDeleteEntry, [&](Statement& stmt) { stmt.Bind(1, id); });
}

}  // namespace database
