#include "database/company.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "database/currency.h"

namespace database {
namespace {

constexpr std::string_view kSelectCompanies =
    "SELECT c.id, c.symbol, c.shares_outstanding, c.price, cur.id, cur.code "
    "FROM companies c "
    "JOIN currencies cur ON cur.id = c.currency_id";
constexpr std::string_view kInsertCompany =
    "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES (?, ?, ?, ?)";

model::Company readCompany(const Statement& stmt) {
  model::Company company;
  company.ID = stmt.ColumnInt(0);
  company.Symbol = stmt.ColumnText(1);
  company.SharesOutstanding = stmt.ColumnInt(2);
  company.Price = stmt.ColumnDouble(3);
  company.CurrencyID = stmt.ColumnInt(4);
  company.CurrencyCode = stmt.ColumnText(5);
  return company;
}

// The one company lookup: `where` is a fixed condition with one "?", to
// which `arg` is bound. No row is no company, not a failure.
template <class Arg>
Result<std::optional<model::Company>> getCompany(Connection& conn, std::string_view where,
                                                 const Arg& arg) {
  const std::string sql = fmt::format("{} WHERE {}", kSelectCompanies, where);
  auto stmt = conn.Prepare(sql);
  if (!stmt) return platform::Fail("query company: " + stmt.error().text);
  stmt->Bind(1, arg);
  auto row = stmt->Step();
  if (!row) return platform::Fail("query company: " + row.error().text);
  if (!*row) return std::optional<model::Company>();
  return std::optional<model::Company>(readCompany(*stmt));
}

template <class Arg>
Result<std::optional<model::Company>> getCompany(DB& db, std::string_view where, const Arg& arg) {
  auto conn = db.Acquire();
  if (!conn) return platform::Fail("query company: " + conn.error().text);
  return getCompany(**conn, where, arg);
}

}  // namespace

Result<std::optional<model::Company>> GetCompanyByID(DB& db, int64_t id) {
  return getCompany(db, "c.id = ?", id);
}

Result<std::optional<model::Company>> GetCompanyBySymbol(DB& db, std::string_view symbol) {
  return getCompany(db, "c.symbol = ?", symbol);
}

Result<std::optional<model::Company>> GetCompanyBySymbol(Connection& conn, std::string_view symbol) {
  return getCompany(conn, "c.symbol = ?", symbol);
}

Result<int64_t> AddCompany(DB& db, const model::CompanyInput& company) {
  int64_t currencyID = company.CurrencyID;
  if (currencyID == 0) {
    if (company.CurrencyCode.empty()) return platform::Fail("no currency reference");
    auto currency = GetCurrencyByCode(db, company.CurrencyCode);
    if (!currency) return platform::Fail("could not get currency: " + currency.error().text);
    currencyID = currency->ID;
  }

  auto conn = db.Acquire();
  if (!conn) return platform::Fail("failed to insert: " + conn.error().text);
  auto stmt = (*conn)->Prepare(kInsertCompany);
  if (!stmt) return platform::Fail("failed to insert: " + stmt.error().text);
  stmt->Bind(1, company.Symbol)
      .Bind(2, company.SharesOutstanding)
      .Bind(3, company.Price)
      .Bind(4, currencyID);
  if (auto done = stmt->Run(); !done) return platform::Fail("failed to insert: " + done.error().text);
  return (*conn)->LastInsertRowId();
}

Result<std::vector<model::Company>> GetAllCompanies(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto stmt = (*conn)->Prepare(kSelectCompanies);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::vector<model::Company> companies;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    companies.push_back(readCompany(*stmt));
  }
  return companies;
}

}  // namespace database
