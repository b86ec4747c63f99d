// The tax year over the stored data, read in one snapshot.
#pragma once

#include "domain/tax_year.h"
#include "platform/error.h"
#include "service/service.h"
#include "service/valuation_settings.h"

namespace service {

// Reads the trades, rates, companies, dividends and splits and reports
// `year` in `base` by `method`. A failed read gives the store's text.
[[nodiscard]] platform::Result<domain::YearReport> LoadYearReport(const Service& svc, const std::string& base,
                                                                  CostMethod method, int year);

}  // namespace service
