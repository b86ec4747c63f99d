/*
 * Adds and lists companies and currencies. The two add handlers decode a body into an input
 * struct, hand it to the service and reply 201 with the new id. The two list handlers ask the
 * service object directly and share one list writer.
 */
#include "api/company_handlers.h"

#include "api/handler.h"
#include "api/records.h"
#include "api/reply.h"
#include "model/company.h"
#include "model/currency.h"
#include "platform/http/json_reply.h"
#include "platform/json/reader.h"
#include "service/companies.h"

namespace api {
namespace {

// The currency can come as an id or as a code. Both are decoded and passed on, and the choice
// between them is left to service::AddCompany.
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
  // The reply takes a view into this result, so it has to stay alive until WriteReply returns. The
  // status is 200 in both cases; only the body differs.
  auto text = EncodeList(items);
  platform::http::WriteReply(w, 200, text ? std::string_view(*text) : std::string_view());
}

}  // namespace

Handler AddCompanyHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    model::CompanyInput in;
    if (!json::Decode(r.body, in, kCompanyInputFields)) {
      return Fail(w, platform::Invalid("invalid request body"));
    }
    auto id = service::AddCompany(*svc, in);
    if (!id) return Fail(w, id.error());
    (void)platform::http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler GetCompaniesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto companies = svc->GetAllCompanies();
    // Builds a new error from the text alone, so anything else the service's error carried does
    // not reach Fail or affect the reply. The currency list does the same.
    if (!companies) return Fail(w, platform::Error(companies.error().text));
    writeList(w, *companies);
  };
}

Handler GetCurrenciesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto currencies = svc->GetAllCurrencies();
    if (!currencies) return Fail(w, platform::Error(currencies.error().text));
    writeList(w, *currencies);
  };
}

Handler AddCurrencyHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    model::CurrencyInput in;
    // Decodes straight from the body text, so only the JSON decides whether the request is
    // accepted, and nothing reaches the service when decoding fails.
    if (!json::Decode(r.body, in, kCurrencyInputFields)) {
      return Fail(w, platform::Invalid("invalid json"));
    }
    auto id = service::AddCurrency(*svc, in);
    if (!id) return Fail(w, id.error());
    (void)platform::http::WriteJSON(w, 201, json::Value::Map{{"id", *id}, {"status", "created"}});
  };
}

}  // namespace api
