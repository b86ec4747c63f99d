// The details of a company beyond its symbol: name, the feed's ticker,
// sector, country and asset class.
#pragma once

#include <string>
#include <vector>

#include "model/company_details.h"
#include "service/service.h"

namespace service {

// Checks `details` and replaces the stored details of the company with
// `symbol` by them (a key left out is cleared); gives what was stored.
[[nodiscard]] Result<model::CompanyDetails> PutCompanyDetails(Service& svc, const std::string& symbol,
                                                              model::CompanyDetails details);

// Every company with its details, by company id.
[[nodiscard]] Result<std::vector<model::CompanyDetails>> CompanyDetailsList(Service& svc);

}  // namespace service
