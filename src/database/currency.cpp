#include "database/currency.h"

#include <fmt/format.h>

#include <utility>

#include "platform/quote.h"

namespace database {
namespace {

constexpr std::string_view kInsertCurrency = "INSERT INTO currencies (code, name) VALUES (?, ?)";
constexpr std::string_view kSelectAll = "SELECT id, code, name FROM currencies ORDER BY code";
constexpr std::string_view kSelectByID = "SELECT id, code, name FROM currencies WHERE id = ?";
constexpr std::string_view kSelectByCode = "SELECT id, code, name FROM currencies WHERE code = ?";

model::Currency readCurrency(const Statement& stmt) {
  return model::Currency{stmt.ColumnInt(0), stmt.ColumnText(1), stmt.ColumnText(2)};
}

}  // namespace

Result<int64_t> InsertCurrency(DB& db, const model::CurrencyInput& currency) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto stmt = (*conn)->Prepare(kInsertCurrency);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, currency.Code).Bind(2, currency.Name);
  if (auto done = stmt->Run(); !done) return std::unexpected(std::move(done.error()));
  return (*conn)->LastInsertRowId();
}

Result<std::vector<model::Currency>> GetAllCurrencies(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto stmt = (*conn)->Prepare(kSelectAll);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::vector<model::Currency> currencies;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    currencies.push_back(readCurrency(*stmt));
  }
  return currencies;
}

Result<model::Currency> GetCurrencyByID(DB& db, int64_t id) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto stmt = (*conn)->Prepare(kSelectByID);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, id);
  auto row = stmt->Step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return platform::Fail(fmt::format("currency with id {} not found", id));
  return readCurrency(*stmt);
}

Result<model::Currency> GetCurrencyByCode(Connection& conn, std::string_view code) {
  auto stmt = conn.Prepare(kSelectByCode);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, code);
  auto row = stmt->Step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) {
    return platform::Fail(fmt::format("currency with code {} not found", platform::Quote(code)));
  }
  return readCurrency(*stmt);
}

Result<model::Currency> GetCurrencyByCode(DB& db, std::string_view code) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return GetCurrencyByCode(**conn, code);
}

}  // namespace database
