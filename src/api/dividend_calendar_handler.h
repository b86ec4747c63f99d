// "GET /dividend/calendar": dividends received and to come, by month.
#pragma once

#include <memory>
#include <string>

#include "domain/dividend_calendar.h"
#include "platform/error.h"
#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// {"Received":[{"Month","Gross","Tax","Net"}],"Forecast":[{"Month","Symbol",
// "Net"}],"ForecastTotal"}; unknown figures and empty lists as null.
[[nodiscard]] platform::Result<std::string> EncodeDividendCalendar(const domain::DividendCalendar& c);

// "?from=&months=12": from (RFC 3339 or a date) defaults to now, months
// (1 to 120) to 12. 400 on a bad parameter.
platform::http::Handler DividendCalendarHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
