// "GET /report/year" and "GET /report/year.csv": the tax year as JSON and
// as a download.
#pragma once

#include <memory>
#include <string>

#include "domain/tax_year.h"
#include "platform/error.h"
#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// {"Year","BaseCurrency","Method","Realized":{"ShortTerm","LongTerm","Total",
// "Sales":[{"Symbol","Date","Shares","Proceeds","Cost","Fees","Gain",
// "GainBase","HoldingDays","Term"}]},"Dividends":{"Gross","Tax","Net",
// "BySymbol":[{"Symbol","Gross","Tax","Net"}]},"Interest","Fees",
// "AccountCosts"}; unknown figures and empty lists as null.
[[nodiscard]] platform::Result<std::string> EncodeYearReport(const domain::YearReport& report);

// One line per sale, then a line per symbol's dividends and the total
// lines; money to the cent.
std::string YearReportCsv(const domain::YearReport& report);

// "?year=YYYY&method=average|fifo": the year defaults to this one (UTC),
// the method to the configured one. 400 on a bad parameter.
platform::http::Handler YearReportHandler(std::shared_ptr<service::Service> svc);
// The same as "portfolio-YYYY.csv".
platform::http::Handler YearReportCsvHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
