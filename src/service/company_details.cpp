/*
 * Stores and lists company details, and maps symbols to one chosen detail for grouping.
 * ClassDetail vets the name of the detail, and CompanyClasses expects a name that passed it.
 */
#include "service/company_details.h"

#include <utility>

#include "database/company_details.h"
#include "platform/quote.h"

namespace service {

Result<model::CompanyDetails> PutCompanyDetails(Service& svc, const std::string& symbol,
                                                model::CompanyDetails details) {
  if (auto st = details.Normalize(); !st) return platform::Invalid(st.error().text);
  auto found = database::PutCompanyDetails(svc.DB(), symbol, details);
  if (!found) return platform::Fail("failed to store company details: " + found.error().text);
  if (!*found) return platform::NotFound("company with symbol " + platform::Quote(symbol));
  // Set only after the store has found the company, so the details returned carry the symbol they
  // were stored under.
  details.Symbol = symbol;
  return details;
}

Result<std::vector<model::CompanyDetails>> CompanyDetailsList(Service& svc) {
  auto list = database::GetCompanyDetails(svc.DB());
  if (!list) return platform::Fail("failed to fetch company details: " + list.error().text);
  return list;
}

std::optional<std::string_view> ClassDetail(std::string_view by) {
  // Gives back the literal, not the argument, so the view stays valid after the caller's string is
  // gone.
  for (std::string_view known : {"sector", "country", "asset_class"}) {
    if (by == known) return known;
  }
  return std::nullopt;
}

Result<std::unordered_map<std::string, std::string>> CompanyClasses(const Service& svc, std::string_view by) {
  auto list = database::GetCompanyDetails(svc.DB());
  if (!list) return platform::Fail("failed to fetch company details: " + list.error().text);
  std::unordered_map<std::string, std::string> classes;
  for (const model::CompanyDetails& d : *list) {
    // Whatever is neither "sector" nor "country" reads the asset class; an unknown name is not
    // refused here.
    const std::string& value = by == "sector" ? d.Sector : by == "country" ? d.Country : d.AssetClass;
    if (!value.empty()) classes.emplace(d.Symbol, value);
  }
  return classes;
}

}  // namespace service
