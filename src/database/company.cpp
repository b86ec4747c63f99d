/*
 * Reads companies joined with their currency row and inserts new ones. The single lookups go
 * through one helper that adds a condition to the shared SELECT, the lists run that SELECT as it
 * stands, and both turn rows into models with the same reader. An insert needs a currency id, so
 * it may look one up by code before it writes.
 */
#include "database/company.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "database/currency.h"
#include "database/query.h"

namespace database {
namespace {

// The inner join leaves out a company whose currency_id matches no currency row.
constexpr std::string_view kSelectCompanies =
    "SELECT c.id, c.symbol, c.shares_outstanding, c.price, cur.id, cur.code "
    "FROM companies c "
    "JOIN currencies cur ON cur.id = c.currency_id";
constexpr std::string_view kInsertCompany =
    "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES (?, ?, ?, ?)";

// The column numbers follow the SELECT list above, so a column added or moved there must change
// here too: 4 is cur.id, 5 is cur.code.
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
template <class Arg, class Handle>
Result<std::optional<model::Company>> getCompany(Handle& handle, std::string_view where,
                                                 const Arg& arg) {
  // `where` becomes part of the SQL text, so a caller's value may come in only through `arg`.
  const std::string sql = fmt::format("{} WHERE {}", kSelectCompanies, where);
  return QueryOne(handle, sql, [&arg](Statement& s) { s.Bind(1, arg); }, readCompany,
                  "query company");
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

Result<int64_t> AddCompany(DB& db, const model::CompanyInput& company,
                           const std::function<Status()>& accept) {
  int64_t currencyID = company.CurrencyID;
  // With ID 0 and code "EUR" whose row has id 3, 3 is bound; with ID 7 and the same code, 7 is
  // bound without a lookup.
  if (currencyID == 0) {
    if (company.CurrencyCode.empty()) return platform::Fail("no currency reference");
    auto currency = GetCurrencyByCode(db, company.CurrencyCode);
    if (!currency) return platform::Fail("could not get currency: " + currency.error().text);
    currencyID = currency->ID;
  }

  auto bind = [&](Statement& s) {
    s.Bind(1, company.Symbol)
        .Bind(2, company.SharesOutstanding)
        .Bind(3, company.Price)
        .Bind(4, currencyID);
  };
  // An empty std::function throws when called, so that case takes the plain insert.
  if (!accept) return ExecuteInsert(db, kInsertCompany, bind, "failed to insert");
  return ExecuteInsertIf(db, kInsertCompany, bind, accept, "failed to insert");
}

Result<std::vector<model::Company>> GetAllCompanies(DB& db) {
  return QueryAll(db, kSelectCompanies, NoBind, readCompany);
}

Result<std::vector<model::Company>> GetAllCompanies(Connection& conn) {
  return QueryAll(conn, kSelectCompanies, NoBind, readCompany);
}

}  // namespace database
