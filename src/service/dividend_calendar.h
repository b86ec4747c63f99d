// The dividend calendar over the stored data, read in one snapshot.
#pragma once

#include <string>

#include "domain/dividend_calendar.h"
#include "platform/error.h"
#include "service/service.h"

namespace service {

// Reads the trades, dividends, rates and splits into `in` (its base, From
// and Months set by the caller) and builds the calendar. A failed read
// gives the store's text.
[[nodiscard]] platform::Result<domain::DividendCalendar> LoadDividendCalendar(const Service& svc,
                                                                              domain::CalendarInput in);

}  // namespace service
