#include "database/dividends.h"

#include <algorithm>
#include <utility>

#include "database/connection.h"
#include "database/statement.h"

namespace database {
namespace {

constexpr std::string_view kSelectDividends =
    "SELECT symbol, currency_code, product, value, tax_amount, tax_rate, net_value, payment_date "
    "FROM dividends ORDER BY id";

}  // namespace

Result<std::vector<model::Dividend>> GetDividends(DB& db) {
  std::vector<model::Dividend> out;
  {
    auto conn = db.Acquire();
    if (!conn) return std::unexpected(std::move(conn.error()));
    auto stmt = (*conn)->Prepare(kSelectDividends);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (;;) {
      auto row = stmt->Step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      auto paid = stmt->ColumnTime(7);
      if (!paid) return std::unexpected(std::move(paid.error()));
      model::Dividend& d = out.emplace_back();
      d.Symbol = stmt->ColumnText(0);
      d.CurrencyCode = stmt->ColumnText(1);
      d.Product = static_cast<model::TradeProduct>(stmt->ColumnInt(2));
      d.Value = stmt->ColumnDouble(3);
      d.TaxAmount = stmt->ColumnDouble(4);
      d.TaxRate = stmt->ColumnDouble(5);
      d.NetValue = stmt->ColumnDouble(6);
      d.PaymentDate = *paid;
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const model::Dividend& a, const model::Dividend& b) {
    return a.PaymentDate.Before(b.PaymentDate);
  });
  return out;
}

}  // namespace database
