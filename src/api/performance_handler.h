// "GET /portfolio/performance": the returns over a period as JSON.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http/message.h"
#include "domain/performance.h"
#include "service/service.h"

namespace api {

// The report as the endpoint writes it: {"BaseCurrency","From","To",
// "SimpleReturnPercent","TimeWeightedReturnPercent",
// "MoneyWeightedReturnPercent","Series":[{"Date","Value","NetInvested"}],
// "Missing":{"Prices","Rates"},"TimeWeightedReturnAnnualPercent",
// "MoneyWeightedReturnPeriodPercent"}; unknown figures and empty lists as
// null. A report with a benchmark adds "Benchmark":{"Symbol",
// "ReturnPercent","Series":[{"Date","Index","PortfolioIndex"}],
// "Missing":{"Prices","Rates"}} after those.
[[nodiscard]] platform::Result<std::string> EncodePerformance(const domain::PerformanceReport& report);

// "from" and "to" (RFC 3339, or a plain date as midnight UTC), "step"
// (day, week, month), "method" (average, fifo) and "benchmark" (a symbol,
// empty for none) from the query into `in`; `to` defaults to now, `step`
// to day, the benchmark stays as `in` has it. On a bad one, the text of the
// 400 reply.
[[nodiscard]] platform::Status ReadPerformanceQuery(std::string_view rawQuery, domain::PerformanceInput& in);

// "GET /portfolio/performance?from=&to=&step=&method=&benchmark=" -> 200
// with the report, beside the benchmark asked for or else the one of the
// settings; 400 with a clear message on a bad parameter or a benchmark that
// is no company; 500 when the stores cannot be read. Keeps `svc` alive.
platform::http::Handler PortfolioPerformanceHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
