// The dividend calendar over the stored data, read in one snapshot.
#pragma once

#include <string>
#include <vector>

#include "domain/dividend_calendar.h"
#include "platform/error.h"
#include "service/service.h"

namespace service {

// Reads the trades, dividends, rates and splits into `in` (its base, From
// and Months set by the caller) and builds the calendar, of the named
// accounts only when `accounts` names any (400 "account %q not found" for
// an unknown one). A failed read gives the store's text.
[[nodiscard]] platform::Result<domain::DividendCalendar> LoadDividendCalendar(
    const Service& svc, domain::CalendarInput in, const std::vector<std::string>& accounts = {});

}  // namespace service
