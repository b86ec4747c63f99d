/*
 * Builds a tax year report by moving the lists of one stored snapshot into the domain's input and
 * passing that on for calculation.
 */
#include "service/year_report.h"

#include <utility>

#include "service/valuation_query.h"

namespace service {

platform::Result<domain::YearReport> LoadYearReport(const Service& svc, const std::string& base,
                                                    CostMethod method, int year) {
  // Prices are left out because nothing below passes them on; dividends have to be asked for.
  auto data = SnapshotCopy(svc, {.prices = false, .dividends = true, .pricesAt = std::nullopt});
  if (!data) return std::unexpected(std::move(data.error()));
  domain::YearInput in;
  in.BaseCurrency = base;
  in.Method = method;
  in.Year = year;
  in.Trades = std::move(data->Trades);
  in.Rates = std::move(data->Rates);
  in.Companies = std::move(data->Companies);
  in.Dividends = std::move(data->Dividends);
  in.Splits = std::move(data->Splits);
  in.Cash = std::move(data->Cash);
  return domain::ReportYear(std::move(in));
}

}  // namespace service
