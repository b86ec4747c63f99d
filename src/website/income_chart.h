// The dividends-by-month section of both dashboards: a bar per month, the
// months received and then the forecast ones in a lighter tone, and the
// totals of both in the number form of NUMBER_LOCALE.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "domain/dividend_calendar.h"
#include "platform/http/message.h"
#include "website/number_locale.h"

namespace service {
class Service;
}

namespace website {

// The chart and the totals line; "no dividends yet" when no month has any.
std::string IncomeSection(const domain::DividendCalendar& calendar, std::string_view currency,
                          NumberLocale locale);

// "/dividend/calendar/fragment": the section for the 12 months before this
// one and the 12 from it, in the base currency.
platform::http::Handler IncomeFragment(std::shared_ptr<service::Service> svc);

}  // namespace website
