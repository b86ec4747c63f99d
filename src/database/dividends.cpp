#include "database/dividends.h"

#include <algorithm>
#include <utility>

#include "database/query.h"
#include "database/trade_rows.h"

namespace database {
namespace {

constexpr std::string_view kSelectDividends =
    "SELECT symbol, currency_code, product, value, tax_amount, tax_rate, net_value, payment_date "
    "FROM dividends ORDER BY id";

}  // namespace

Result<std::vector<model::Dividend>> GetDividends(DB& db) {
  auto out = QueryAll(db, kSelectDividends, NoBind, [](const Statement& row) { return ReadDividend(row); });
  if (!out) return out;
  std::stable_sort(out->begin(), out->end(), [](const model::Dividend& a, const model::Dividend& b) {
    return a.PaymentDate.Before(b.PaymentDate);
  });
  return out;
}

}  // namespace database
