#include "service/companies.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "database/category.h"
#include "database/company.h"
#include "database/prices.h"
#include "database/revenue.h"
#include "platform/log/log.h"
#include "platform/quote.h"

namespace service {

Result<int64_t> AddCompany(Service& svc, const model::CompanyInput& in) {
  if (auto st = in.CheckLimits(); !st) return std::unexpected(std::move(st.error()));
  auto id = database::AddCompany(svc.DB(), in);
  if (!id) return std::unexpected(Error(id.error().text));
  // The price as entered is the symbol's first observation, and the new
  // company lets the positions of its trades be stored.
  if (std::isfinite(in.Price) && in.Price > 0) {
    if (auto priced = database::InsertPrice(svc.DB(), in.Symbol, in.Price, platform::timetext::Time::Now());
        !priced) {
      platform::logging::Log("Failed to record the price of " + platform::Quote(in.Symbol) + ": " +
                             priced.error().text);
    }
  }
  (void)svc.UpdatePositionByTradeList();
  return id;
}

Status AddRevenueEntry(Service& svc, model::RevenueInsert& rev) {
  if (auto st = database::InsertRevenue(svc.DB(), rev); !st) return std::unexpected(Error(st.error().text));
  return {};
}

Result<std::vector<std::string>> CategoryNames(Service& svc, int64_t companyID) {
  auto names = database::GetCategoriesByCompanyID(svc.DB(), companyID);
  if (!names) {
    return platform::Invalid(fmt::format("Could not find categories by that id:{}", names.error().text));
  }
  return names;
}

}  // namespace service
