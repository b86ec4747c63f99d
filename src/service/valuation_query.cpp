#include "service/valuation_query.h"

#include <utility>

#include "database/company.h"
#include "database/pool.h"
#include "database/dividends.h"
#include "database/prices.h"
#include "database/trade_fees.h"

namespace service {

platform::Result<Valuation> LoadValuation(database::DB& db, const std::string& base,
                                          CostMethod method, const platform::timetext::Time& date,
                                          ValuationParts parts) {
  ValuationInput in;
  in.WantPositions = parts != ValuationParts::Sales;
  in.WantSales = parts != ValuationParts::Positions;
  in.BaseCurrency = base;
  in.Method = method;
  in.Date = date;
  auto trades = database::GetFeeTrades(db);
  if (!trades) return std::unexpected(std::move(trades.error()));
  in.Trades = std::move(*trades);
  if (in.WantPositions) {
    auto prices = database::GetPrices(db);
    if (!prices) return std::unexpected(std::move(prices.error()));
    in.Prices = std::move(*prices);
  }
  auto rates = database::GetRates(db);
  if (!rates) return std::unexpected(std::move(rates.error()));
  in.Rates = std::move(*rates);
  auto companies = database::GetAllCompanies(db);
  if (!companies) return std::unexpected(std::move(companies.error()));
  in.Companies = std::move(*companies);
  // Dividends only feed the position figures; the sales list never reads them.
  if (in.WantPositions) {
    auto dividends = database::GetDividends(db);
    if (!dividends) return std::unexpected(std::move(dividends.error()));
    in.Dividends = std::move(*dividends);
  }
  return Value(std::move(in));
}

platform::Result<Valuation> LoadValuation(const Service& svc, const std::string& base, CostMethod method,
                                          const platform::timetext::Time& date, ValuationParts parts) {
  return LoadValuation(svc.DB(), base, method, date, parts);
}

}  // namespace service
