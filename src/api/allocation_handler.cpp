/*
 * Answers with the portfolio's value split by symbol, by currency or by a class of the company
 * such as its sector. The handler starts from defaults, lets the query replace them one by one,
 * values the positions, groups them and encodes the groups. All parameters are read before the
 * valuation is loaded, so a bad one costs no valuation work. Parameter errors go out through Fail,
 * while a failed valuation or encoding is a 500 with its own prefix.
 */
#include "api/allocation_handler.h"

#include <utility>

#include "api/query.h"
#include "api/records.h"
#include "service/company_details.h"
#include "api/reply.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "platform/quote.h"
#include "service/valuation_query.h"
#include "service/valuation_settings.h"

namespace api {
namespace {

namespace http = platform::http;
namespace json = platform::json;
using domain::AllocationGroup;
using json::Member;
using json::Put;
using json::Writer;
using platform::timetext::Time;

// Missing is built from two fields of the group, so it needs a lambda where the others name a
// single member.
constexpr Member<AllocationGroup> kGroupMembers[] = {
    {"Key", Put<&AllocationGroup::Key>},
    {"MarketValueBase", Put<&AllocationGroup::MarketValueBase>},
    {"Weight", Put<&AllocationGroup::Weight>},
    {"Missing", [](Writer& w, const AllocationGroup& g) { WriteMissing(w, g.MissingPrices, g.MissingRates); }},
};

void writeGroup(Writer& w, const AllocationGroup& g) { json::WriteObject(w, g, kGroupMembers); }

}  // namespace

platform::Result<std::string> EncodeAllocation(const std::vector<domain::AllocationGroup>& groups) {
  return EncodeList(groups, 96, writeGroup);
}

platform::Result<domain::AllocationBy> ReadAllocationBy(std::string_view text) {
  if (text == "symbol") return domain::AllocationBy::Symbol;
  if (text == "currency") return domain::AllocationBy::Currency;
  // Every class word gives the same enum value, so the result alone does not say which class was
  // asked for. A caller that needs to know must keep the text as well.
  if (service::ClassDetail(text)) return domain::AllocationBy::Class;
  return platform::Invalid("unknown by " + platform::Quote(text) +
                               ": want \"symbol\", \"currency\", \"sector\", \"country\" or \"asset_class\"",
                           "by");
}

http::Handler PortfolioAllocationHandler(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    auto form = ReadQuery(r.rawQuery);
    if (!form) return Fail(w, form.error());
    // by and byText describe one choice and must change together, here and where the parameter is
    // read.
    domain::AllocationBy by = domain::AllocationBy::Symbol;
    std::string byText = "symbol";
    // The settings are read inside the closure, on each request, so the default method is the one
    // configured now and not the one in force when the route was made.
    service::CostMethod method = service::GetValuationSettings().method;
    Time date = Time::Now();
    if (auto text = Param(*form, "by")) {
      auto read = ReadAllocationBy(*text);
      if (!read) return Fail(w, read.error());
      by = *read;
      byText = *text;
    }
    if (auto text = Param(*form, "date")) {
      auto read = ReadTime("date", *text);
      if (!read) return Fail(w, read.error());
      date = *read;
    }
    if (auto text = Param(*form, "method")) {
      auto read = ReadMethod("method", *text);
      if (!read) return Fail(w, read.error());
      method = *read;
    }
    auto v = service::LoadValuation(*svc, service::GetValuationSettings().baseCurrency, method, date,
                                    service::ValuationParts::Positions);
    if (!v) return http::Error(w, "failed to value the portfolio: " + v.error().text, 500);
    // Stays empty for symbol and currency, where no class lookup is made; Allocate is given the
    // map either way.
    std::unordered_map<std::string, std::string> classes;
    if (by == domain::AllocationBy::Class) {
      // The kept text picks the class: "?by=sector" sets by to Class and byText to "sector", and
      // that word is what CompanyClasses gets.
      auto found = service::CompanyClasses(*svc, byText);
      if (!found) return Fail(w, found.error());
      classes = std::move(*found);
    }
    auto text = EncodeAllocation(domain::Allocate(*v, by, classes));
    if (!text) return http::Error(w, "encode allocation: " + text.error().text, 500);
    http::WriteReply(w, 200, *text);
  };
}

}  // namespace api
