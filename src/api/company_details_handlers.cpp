/*
 * Stores and lists the descriptive details of companies. The symbol to change comes from the path
 * and the new details from the body, and the reply shows what the service returns, not an echo of
 * the request.
 */
#include "api/company_details_handlers.h"

#include <string>

#include "api/handler.h"
#include "api/records.h"
#include "api/reply.h"
#include "model/company_details.h"
#include "platform/http/json_reply.h"
#include "platform/http/router.h"
#include "platform/json/reader.h"
#include "service/company_details.h"

namespace api {
namespace {

constexpr json::Field<model::CompanyDetails> kDetailFields[] = {
    {"name", &model::CompanyDetails::Name},
    {"quote_symbol", &model::CompanyDetails::QuoteSymbol},
    {"sector", &model::CompanyDetails::Sector},
    {"country", &model::CompanyDetails::Country},
    {"asset_class", &model::CompanyDetails::AssetClass},
};

}  // namespace

Handler PutCompanyDetailsHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    // Segments count from 0, so in "/company/ABC/details" segment 1 is "ABC".
    const std::string symbol(platform::http::PathSegment(r.path, 1));
    // Starts out blank and is not filled from the stored details, which is why a key missing from
    // the body ends up cleared.
    model::CompanyDetails d;
    if (!platform::http::DecodeBody(r, d, kDetailFields)) return Fail(w, platform::Invalid("invalid json"));
    auto stored = service::PutCompanyDetails(*svc, symbol, std::move(d));
    if (!stored) return Fail(w, stored.error());
    WriteEncoded(w, EncodeRecord(*stored), "failed to encode company details: ");
  };
}

Handler GetCompanyDetailsHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto list = service::CompanyDetailsList(*svc);
    if (!list) return Fail(w, list.error());
    WriteEncoded(w, EncodeList(*list, 160), "failed to encode company details: ");
  };
}

}  // namespace api
