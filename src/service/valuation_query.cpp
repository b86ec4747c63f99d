#include "service/valuation_query.h"

#include <utility>

#include "database/snapshot.h"

namespace service {
namespace {

// Hands the snapshot's lists to a valuation or performance input.
template <class Input>
void takeLists(database::Snapshot&& data, Input& in) {
  in.Trades = std::move(data.Trades);
  in.Prices = std::move(data.Prices);
  in.Rates = std::move(data.Rates);
  in.Companies = std::move(data.Companies);
  in.Dividends = std::move(data.Dividends);
  in.Splits = std::move(data.Splits);
}

}  // namespace

platform::Result<domain::Valuation> LoadValuation(database::DB& db, const std::string& base,
                                                  CostMethod method, const platform::timetext::Time& date,
                                                  ValuationParts parts) {
  domain::ValuationInput in;
  in.WantPositions = parts != ValuationParts::Sales;
  in.WantSales = parts != ValuationParts::Positions;
  in.BaseCurrency = base;
  in.Method = method;
  in.Date = date;
  // Dividends only feed the position figures; the sales list never reads them.
  auto data = database::ReadSnapshot(db, {.prices = in.WantPositions, .dividends = in.WantPositions});
  if (!data) return std::unexpected(std::move(data.error()));
  takeLists(std::move(*data), in);
  return domain::Value(std::move(in));
}

platform::Status LoadPerformanceData(const Service& svc, domain::PerformanceInput& in) {
  auto data = database::ReadSnapshot(svc.DB());
  if (!data) return std::unexpected(std::move(data.error()));
  takeLists(std::move(*data), in);
  return {};
}

platform::Result<domain::Valuation> LoadValuation(const Service& svc, const std::string& base, CostMethod method,
                                          const platform::timetext::Time& date, ValuationParts parts) {
  return LoadValuation(svc.DB(), base, method, date, parts);
}

}  // namespace service
