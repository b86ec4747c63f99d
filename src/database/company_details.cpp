/*
 * Writes and reads the details row kept per company. The write finds the company by symbol inside
 * the upsert itself, so no separate lookup is needed, and the read starts from companies so that
 * those without details are listed too.
 */
#include "database/company_details.h"

#include "database/query.h"
#include "database/statement.h"

namespace database {
namespace {

// An unknown symbol gives the SELECT no row: nothing is inserted or updated and RETURNING yields
// nothing, while both an insert and an update yield the id.
constexpr std::string_view kUpsertDetails =
    "INSERT INTO company_details (company_id, name, quote_symbol, sector, country, asset_class) "
    "SELECT id, ?, ?, ?, ?, ? FROM companies WHERE symbol = ? "
    "ON CONFLICT(company_id) DO UPDATE SET name = excluded.name, quote_symbol = excluded.quote_symbol, "
    "sector = excluded.sector, country = excluded.country, asset_class = excluded.asset_class "
    "RETURNING company_id";
constexpr std::string_view kSelectDetails =
    "SELECT c.symbol, d.name, d.quote_symbol, d.sector, d.country, d.asset_class "
    "FROM companies c LEFT JOIN company_details d ON d.company_id = c.id ORDER BY c.id";

}  // namespace

Result<bool> PutCompanyDetails(DB& db, std::string_view symbol, const model::CompanyDetails& d) {
  auto id = QueryOne(
      db, kUpsertDetails,
      [&](Statement& s) {
        s.Bind(1, d.Name).Bind(2, d.QuoteSymbol).Bind(3, d.Sector).Bind(4, d.Country).Bind(5, d.AssetClass);
        s.Bind(6, symbol);
      },
      [](const Statement& s) { return s.ColumnInt(0); }, "store company details");
  // An error is a failed statement; an empty optional is a symbol without a company, reported as
  // false.
  if (!id) return std::unexpected(std::move(id.error()));
  return id->has_value();
}

Result<std::vector<model::CompanyDetails>> GetCompanyDetails(DB& db) {
  return QueryAll(
      db, kSelectDetails, NoBind,
      [](const Statement& s) {
        model::CompanyDetails d;
        d.Symbol = s.ColumnText(0);
        d.Name = s.ColumnText(1);
        d.QuoteSymbol = s.ColumnText(2);
        d.Sector = s.ColumnText(3);
        d.Country = s.ColumnText(4);
        d.AssetClass = s.ColumnText(5);
        return d;
      },
      "query company details");
}

}  // namespace database
