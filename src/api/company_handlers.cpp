// Company and currency endpoints.
#include <cmath>

#include "database/company.h"
#include "database/prices.h"
#include "model/company.h"
#include "model/currency.h"
#include "platform/http/reply.h"
#include "platform/json/reader.h"
#include "platform/http/json_reply.h"
#include "platform/log/log.h"
#include "platform/quote.h"
#include "api/records.h"
#include "service/service.h"

namespace service {
namespace {

namespace json = platform::json;
using platform::http::Request;
using platform::http::Response;

constexpr json::Field<model::CompanyInput> kCompanyInputFields[] = {
    {"symbol", &model::CompanyInput::Symbol},
    {"shares_outstanding", &model::CompanyInput::SharesOutstanding},
    {"price", &model::CompanyInput::Price},
    {"currency_id", &model::CompanyInput::CurrencyID},
    {"currency_code", &model::CompanyInput::CurrencyCode},
};

constexpr json::Field<model::CurrencyInput> kCurrencyInputFields[] = {
    {"code", &model::CurrencyInput::Code},
    {"name", &model::CurrencyInput::Name},
};

// The list, null when empty. These two lists have no reply for an encoding
// failure, so it leaves the body empty.
template <class T>
void writeList(Response& w, const std::vector<T>& items) {
  auto text = EncodeList(items);
  platform::http::WriteReply(w, 200, text ? std::string_view(*text) : std::string_view());
}

}  // namespace

Handler Service::AddCompanyHandler() {
  return [this](const Request& r, Response& w) {
    model::CompanyInput in;
    if (!json::Decode(r.body, in, kCompanyInputFields)) {
      return platform::http::Error(w, "invalid request body", 400);
    }
    if (auto st = in.CheckLimits(); !st) return platform::http::Error(w, st.error().text, 400);
    auto id = database::AddCompany(DB(), in);
    if (!id) return platform::http::Error(w, id.error().text, 500);
    // The price as entered is the symbol's first observation, and the new
    // company lets the positions of its trades be stored.
    if (std::isfinite(in.Price) && in.Price > 0) {
      if (auto priced = database::InsertPrice(DB(), in.Symbol, in.Price, platform::timetext::Time::Now());
          !priced) {
        platform::logging::Log("Failed to record the price of " + platform::Quote(in.Symbol) + ": " +
                               priced.error().text);
      }
    }
    (void)UpdatePositionByTradeList();
    (void)platform::http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler Service::GetCompaniesHandler() {
  return [this](const Request&, Response& w) {
    auto companies = GetAllCompanies();
    if (!companies) return platform::http::Error(w, companies.error().text, 500);
    writeList(w, *companies);
  };
}

Handler Service::GetCurrenciesHandler() {
  return [this](const Request&, Response& w) {
    auto currencies = GetAllCurrencies();
    if (!currencies) return platform::http::Error(w, currencies.error().text, 500);
    writeList(w, *currencies);
  };
}

Handler Service::AddCurrencyHandler() {
  return [this](const Request& r, Response& w) {
    model::CurrencyInput in;
    if (!json::Decode(r.body, in, kCurrencyInputFields)) {
      return platform::http::Error(w, "invalid json", 400);
    }
    if (auto st = in.CheckLimits(); !st) return platform::http::Error(w, st.error().text, 400);
    auto id = InsertCurrency(in);
    if (!id) return platform::http::Error(w, id.error().text, 500);
    (void)platform::http::WriteJSON(w, 201, json::Value::Map{{"id", *id}, {"status", "created"}});
  };
}

}  // namespace service
