/*
 * Each function pairs a fixed SQL text with a binder and hands both to the shared query helpers;
 * the reads add readCurrency to turn a row into a model. A lookup for one currency passes an
 * engine failure on, turns a missing row into NotFound, and otherwise moves the row out.
 */
#include "database/currency.h"

#include <fmt/format.h>

#include <utility>

#include "database/query.h"
#include "platform/quote.h"

namespace database {
namespace {

constexpr std::string_view kInsertCurrency = "INSERT INTO currencies (code, name) VALUES (?, ?)";
constexpr std::string_view kSelectAll = "SELECT id, code, name FROM currencies ORDER BY code";
constexpr std::string_view kSelectByID = "SELECT id, code, name FROM currencies WHERE id = ?";
constexpr std::string_view kSelectByCode = "SELECT id, code, name FROM currencies WHERE code = ?";

// Columns are read by position, so each SELECT above must keep the order id, code, name.
model::Currency readCurrency(const Statement& stmt) {
  return model::Currency{stmt.ColumnInt(0), stmt.ColumnText(1), stmt.ColumnText(2)};
}

}  // namespace

Result<int64_t> InsertCurrency(DB& db, const model::CurrencyInput& currency,
                               const std::function<Status()>& accept) {
  auto bind = [&](Statement& s) { s.Bind(1, currency.Code).Bind(2, currency.Name); };
  // An empty std::function tests false here; calling one would throw, so only a callable accept
  // reaches ExecuteInsertIf.
  if (!accept) return ExecuteInsert(db, kInsertCurrency, bind);
  return ExecuteInsertIf(db, kInsertCurrency, bind, accept);
}

Result<std::vector<model::Currency>> GetAllCurrencies(DB& db) {
  return QueryAll(db, kSelectAll, NoBind, readCurrency);
}

Result<model::Currency> GetCurrencyByID(DB& db, int64_t id) {
  auto found = QueryOne(db, kSelectByID, [id](Statement& s) { s.Bind(1, id); }, readCurrency);
  if (!found) return std::unexpected(std::move(found.error()));
  // The outer Result held no error, but the optional inside it is empty: the query ran and matched
  // nothing.
  if (!*found) return platform::NotFound(fmt::format("currency with id {}", id));
  return std::move(**found);
}

Result<model::Currency> GetCurrencyByCode(Connection& conn, std::string_view code) {
  auto found =
      QueryOne(conn, kSelectByCode, [code](Statement& s) { s.Bind(1, code); }, readCurrency);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) {
    return platform::NotFound("currency with code " + platform::Quote(code));
  }
  return std::move(**found);
}

Result<model::Currency> GetCurrencyByCode(DB& db, std::string_view code) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  // The local conn holds the connection until the lookup has returned.
  return GetCurrencyByCode(**conn, code);
}

}  // namespace database
