/*
 * Answers two JSON routes about company revenue: one stores an entry, the other lists a company's
 * category names. Both decode the body through a field table into a small request struct, call the
 * service, and leave through Fail at the first failure, so one reply is written per request. The
 * lambdas hold svc as a shared_ptr, which keeps the service alive as long as the handler.
 */
#include "api/revenue_handlers.h"

#include <optional>
#include <string>
#include <utility>

#include "api/handler.h"
#include "api/reply.h"
#include "model/limits.h"
#include "model/period.h"
#include "model/revenue.h"
#include "platform/json/reader.h"
#include "platform/http/json_reply.h"
#include "platform/json/writer.h"
#include "service/companies.h"

namespace api {
namespace {

struct addRevenueRequest {
  int64_t companyID = 0;
  int64_t currencyID = 0;
  std::string periodType;
  int64_t year = 0;
  int64_t index = 0;
  std::string category;
  double value = 0;
};

constexpr json::Field<addRevenueRequest> kAddRevenueFields[] = {
    {"company_id", &addRevenueRequest::companyID},
    {"currency_id", &addRevenueRequest::currencyID},
    {"period_type", &addRevenueRequest::periodType},
    {"year", &addRevenueRequest::year},
    {"index", &addRevenueRequest::index},
    {"category", &addRevenueRequest::category},
    {"value", &addRevenueRequest::value},
};

struct categoriesRequest {
  int64_t companyID = 0;
};

constexpr json::Field<categoriesRequest> kCategoriesFields[] = {
    {"company_id", &categoriesRequest::companyID},
};

// The period named by a one-byte type; the index plays no part for "Y".
// Anything but exactly "H", "Q" or "Y" gives none.
std::optional<model::Period> periodOf(const addRevenueRequest& in) {
  // The length test comes first: it keeps [0] off an empty string and stops "Quarter" from passing
  // as "Q".
  if (in.periodType.size() != 1) return std::nullopt;
  switch (in.periodType[0]) {
    case 'H':
      return model::HalfYearPeriod(in.year, in.index);
    case 'Q':
      return model::QuarterPeriod(in.year, in.index);
    case 'Y':
      return model::FullYearPeriod(in.year);
    default:
      return std::nullopt;
  }
}

}  // namespace

Handler AddRevenueEntryHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    addRevenueRequest in;
    if (!json::Decode(r.body, in, kAddRevenueFields)) return Fail(w, platform::Invalid("invalid json"));
    auto period = periodOf(in);
    if (!period) return Fail(w, platform::Invalid("invalid period_type", "period_type"));
    // Both checks run before the category is moved into the insert below and before the service is
    // asked to store anything.
    if (auto st = model::CheckText("category", in.category); !st) return Fail(w, st.error());
    if (auto st = model::CheckAmount("value", in.value); !st) return Fail(w, st.error());
    // The period may be dereferenced because an empty one has already been answered above.
    // Category and period are moved out, so neither in.category nor *period may be relied on
    // afterwards. ParentID is fixed at 0, as the request has no key for it.
    model::RevenueInsert rev{
        .CompanyID = in.companyID,
        .CurrencyID = in.currencyID,
        .CategoryName = std::move(in.category),
        .ParentID = 0,
        .Period = std::move(*period),
        .Value = in.value,
    };
    if (auto st = service::AddRevenueEntry(*svc, rev); !st) return Fail(w, st.error());
    (void)platform::http::WriteJSON(w, 201, json::Value::Map{{"status", "created"}});
  };
}

Handler GetCompanyRevenueCategories(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    // The id comes from a JSON body even though the route is GET.
    categoriesRequest in;
    if (!json::Decode(r.body, in, kCategoriesFields)) return Fail(w, platform::Invalid("invalid json"));
    auto names = service::CategoryNames(*svc, in.companyID);
    if (!names) return Fail(w, names.error());
    json::Value::List list;
    list.reserve(names->size());
    // The names are moved, not copied, as the result is not read again; the room for them was
    // reserved above.
    for (auto& name : *names) list.emplace_back(std::move(name));
    (void)platform::http::WriteJSON(w, 201, json::Value::Map{{"list", std::move(list)}});
  };
}

}  // namespace api
