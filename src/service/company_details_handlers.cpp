/*
 * Serves company details over HTTP: one handler stores those of a single company, the other lists
 * them all. Storing takes the symbol from the path and the rest from the body, and answers with
 * the details as stored. Both build their JSON with writeDetails and send it through reply.
 */
#include "service/company_details_handlers.h"

#include <string>
#include <vector>

#include "database/company_details.h"
#include "model/company_details.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/http/router.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/quote.h"

namespace service {
namespace {

namespace json = platform::json;
using platform::http::Error;
using platform::http::Request;
using platform::http::Response;

// The keys a request may use. The reply's keys are spelled separately in writeDetails, so a new
// detail has to be added in both places.
constexpr json::Field<model::CompanyDetails> kDetailFields[] = {
    {"name", &model::CompanyDetails::Name},
    {"quote_symbol", &model::CompanyDetails::QuoteSymbol},
    {"sector", &model::CompanyDetails::Sector},
    {"country", &model::CompanyDetails::Country},
    {"asset_class", &model::CompanyDetails::AssetClass},
};

void writeDetails(json::Writer& w, const model::CompanyDetails& d) {
  w.BeginObject();
  w.Key("Symbol");
  w.String(d.Symbol);
  w.Key("Name");
  w.String(d.Name);
  w.Key("QuoteSymbol");
  // A company without its own quote symbol is shown with its plain symbol; the stored field stays
  // empty.
  w.String(d.QuoteSymbol.empty() ? d.Symbol : d.QuoteSymbol);
  w.Key("Sector");
  w.String(d.Sector);
  w.Key("Country");
  w.String(d.Country);
  w.Key("AssetClass");
  w.String(d.AssetClass);
  w.EndObject();
}

// Takes the writer by value because finishing it uses it up. The text is finished before any
// status is written, so an encoding failure can still answer 500.
void reply(Response& w, json::Writer out) {
  auto text = std::move(out).Finish();
  if (!text) return Error(w, "failed to encode company details: " + text.error().text, 500);
  platform::http::WriteReply(w, 200, *text);
}

}  // namespace

// The handler holds a share of the service, which therefore lives at least as long as the handler
// does.
platform::http::Handler PutCompanyDetailsHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    const std::string symbol(platform::http::PathSegment(r.path, 1));
    model::CompanyDetails d;
    if (!platform::http::DecodeBody(r, d, kDetailFields)) return Error(w, "invalid json", 400);
    if (auto st = d.Normalize(); !st) return Error(w, st.error().text, 400);
    auto found = database::PutCompanyDetails(svc->DB(), symbol, d);
    if (!found) return Error(w, "failed to store company details: " + found.error().text, 500);
    if (!*found) return Error(w, "company with symbol " + platform::Quote(symbol) + " not found", 404);
    d.Symbol = symbol;
    json::Writer out;
    writeDetails(out, d);
    reply(w, std::move(out));
  };
}

platform::http::Handler GetCompanyDetailsHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto list = database::GetCompanyDetails(svc->DB());
    if (!list) return Error(w, "failed to fetch company details: " + list.error().text, 500);
    json::Writer out;
    // An empty list is sent as null, not as [].
    if (list->empty()) {
      out.Null();
    } else {
      out.BeginArray();
      for (const auto& d : *list) writeDetails(out, d);
      out.EndArray();
    }
    reply(w, std::move(out));
  };
}

}  // namespace service
