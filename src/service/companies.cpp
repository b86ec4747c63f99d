#include "service/companies.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <utility>

#include "database/category.h"
#include "database/company.h"
#include "database/currency.h"
#include "database/prices.h"
#include "database/revenue.h"
#include "platform/log/log.h"
#include "platform/quote.h"

namespace service {

Result<int64_t> AddCompany(Service& svc, const model::CompanyInput& in) {
  // The store's own refusals come first (500 with its text); the limits
  // refuse only a row the store takes, and undo it.
  std::optional<Error> beyond;
  auto id = database::AddCompany(svc.DB(), in, [&]() -> Status {
    auto st = in.CheckLimits();
    if (!st) beyond = st.error();
    return st;
  });
  if (beyond) return std::unexpected(std::move(*beyond));
  if (!id) return std::unexpected(Error(id.error().text));
  // The price as entered is the symbol's price until a dated one or a
  // trade says otherwise (it ranks below both), and the new
  // company lets the positions of its trades be stored.
  if (std::isfinite(in.Price) && in.Price > 0) {
    if (auto priced = database::InsertPrice(svc.DB(), in.Symbol, in.Price, platform::timetext::Time::Now(), true);
        !priced) {
      platform::logging::Log("Failed to record the price of " + platform::Quote(in.Symbol) + ": " +
                             priced.error().text);
    }
  }
  (void)svc.UpdatePositionByTradeList();
  return id;
}

Result<int64_t> AddCurrency(Service& svc, const model::CurrencyInput& in) {
  std::optional<Error> beyond;
  auto id = database::InsertCurrency(svc.DB(), in, [&]() -> Status {
    auto st = in.CheckLimits();
    if (!st) beyond = st.error();
    return st;
  });
  if (beyond) return std::unexpected(std::move(*beyond));
  if (!id) return std::unexpected(Error(id.error().text));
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
