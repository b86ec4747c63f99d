// The details of a company beyond its symbol: name, the feed's ticker,
// sector, country and asset class.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// What each company is by `by` ("sector", "country" or "asset_class"): a
// symbol with no such detail is left out. None for any other `by`.
[[nodiscard]] std::optional<std::string_view> ClassDetail(std::string_view by);
[[nodiscard]] Result<std::unordered_map<std::string, std::string>> CompanyClasses(const Service& svc,
                                                                                std::string_view by);

}  // namespace service
