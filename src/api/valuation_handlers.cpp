/*
 * Takes in prices and exchange rates, lists them and the dividends, and serves the portfolio
 * valuation and its realized sales. The two portfolio handlers share readQuery, which starts from
 * the configured method and the current time and lets the query override them as far as the route
 * permits. They then ask LoadValuation for just the part they need, positions or sales, and share
 * failLoad for its errors. The results are encoded by the functions of valuation_json.
 */
#include "api/valuation_handlers.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/handler.h"
#include "api/query.h"
#include "api/reply.h"
#include "platform/http/json_reply.h"
#include "platform/json/reader.h"
#include "api/valuation_json.h"
#include "service/market.h"
#include "service/valuation_query.h"
#include "service/valuation_settings.h"

namespace api {
namespace {

using platform::timetext::Time;

// The date is decoded straight into a Time by the JSON reader, so an unreadable one fails the
// whole decode. A key missing from the body leaves its member at the default, which
// service::AddPrice then receives.
struct PriceInput {
  std::string Symbol;
  double Price = 0;
  Time Date;
};
constexpr json::Field<PriceInput> kPriceFields[] = {
    {"symbol", &PriceInput::Symbol},
    {"price", &PriceInput::Price},
    {"date", &PriceInput::Date},
};

// Works like PriceInput, with a code in place of the symbol.
struct RateInput {
  std::string Code;
  double Rate = 0;
  Time Date;
};
constexpr json::Field<RateInput> kRateFields[] = {
    {"code", &RateInput::Code},
    {"rate", &RateInput::Rate},
    {"date", &RateInput::Date},
};

using service::CostMethod;
using service::GetValuationSettings;

// The query parameters shared by the two portfolio routes.
struct PortfolioQuery {
  // These initial values are placeholders: readQuery replaces method and date before it looks at
  // the parameters.
  CostMethod method = CostMethod::Average;
  Time date;
  std::optional<int> year;
  std::vector<std::string> accounts;  // none: every account
};

// A failed load: the caller's fault when it named an unknown account.
void failLoad(Response& w, const platform::Error& e) {
  // Invalid input keeps its kind and text, so the caller sees what was wrong with the request.
  // Other errors are rebuilt as a plain Error with a prefix that names the operation.
  if (e.kind == platform::ErrorKind::InvalidInput) return Fail(w, e);
  Fail(w, platform::Error("failed to value the portfolio: " + e.text));
}

// Reads "method", "date" (when `withDate`) and "year" (when `withYear`).
platform::Result<PortfolioQuery> readQuery(const Request& r, bool withDate, bool withYear) {
  auto form = ReadQuery(r.rawQuery);
  if (!form) return std::unexpected(std::move(form.error()));
  PortfolioQuery q;
  // The fallbacks come first, so a parameter that is left out keeps the configured method or the
  // current time.
  q.method = GetValuationSettings().method;
  q.date = Time::Now();
  if (auto text = Param(*form, "method")) {
    auto method = ReadMethod("method", *text);
    if (!method) return std::unexpected(std::move(method.error()));
    q.method = *method;
  }
  // The parameter is looked up either way but counts only when the route takes a date. With
  // withDate false, even a malformed date is ignored rather than refused.
  if (auto text = Param(*form, "date"); withDate && text) {
    auto date = ReadTime("date", *text);
    if (!date) return std::unexpected(std::move(date.error()));
    q.date = *date;
  }
  // Repeated parameters are collected: account=A&account=B asks for both accounts.
  q.accounts = form->Values("account");
  // Year follows the same rule as date: it is neither parsed nor refused when withYear is false.
  if (auto text = Param(*form, "year"); withYear && text) {
    auto year = ReadYear("year", *text);
    if (!year) return std::unexpected(std::move(year.error()));
    q.year = *year;
  }
  return q;
}

}  // namespace

Handler AddPriceHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    PriceInput in;
    if (!http::DecodeBody(r, in, kPriceFields)) return Fail(w, platform::Invalid("invalid json"));
    auto id = service::AddPrice(*svc, in.Symbol, in.Price, in.Date);
    if (!id) return Fail(w, id.error());
    (void)http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler GetPriceListHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto form = ReadQuery(r.rawQuery);
    if (!form) return Fail(w, form.error());
    const auto symbols = form->Values("symbol");
    // Only the first symbol counts, so symbol=A&symbol=B lists the prices of A. With none, nullopt
    // asks for the list without a symbol filter.
    auto prices = service::Prices(*svc, symbols.empty() ? std::nullopt : std::optional(symbols.front()));
    if (!prices) return Fail(w, prices.error());
    WriteEncoded(w, EncodePrices(*prices), "failed to encode prices: ");
  };
}

Handler AddRateHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    RateInput in;
    if (!http::DecodeBody(r, in, kRateFields)) return Fail(w, platform::Invalid("invalid json"));
    auto id = service::AddRate(*svc, in.Code, in.Rate, in.Date);
    if (!id) return Fail(w, id.error());
    (void)http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler GetRateListHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto rates = service::Rates(*svc);
    if (!rates) return Fail(w, rates.error());
    WriteEncoded(w, EncodeRates(*rates), "failed to encode rates: ");
  };
}

Handler GetDividendListHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto dividends = service::Dividends(*svc);
    if (!dividends) return Fail(w, dividends.error());
    WriteEncoded(w, EncodeDividends(*dividends), "failed to encode dividends: ");
  };
}

Handler PortfolioSummaryHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    // Takes a date but no year, so a "year" in the query has no effect on the summary.
    auto q = readQuery(r, true, false);
    if (!q) return Fail(w, q.error());
    // The base currency always comes from the settings; the query can change the method, date and
    // accounts only.
    auto v = service::LoadValuation(*svc, GetValuationSettings().baseCurrency, q->method, q->date,
                                    service::ValuationParts::Positions, q->accounts);
    if (!v) return failLoad(w, v.error());
    WriteEncoded(w, EncodeSummary(*v), "failed to encode the valuation: ");
  };
}

Handler PortfolioRealizedHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    // Takes a year but no date, so q->date stays at the current time and the sales are loaded up
    // to now.
    auto q = readQuery(r, false, true);
    if (!q) return Fail(w, q.error());
    auto v = service::LoadValuation(*svc, GetValuationSettings().baseCurrency, q->method, q->date,
                                    service::ValuationParts::Sales, q->accounts);
    if (!v) return failLoad(w, v.error());
    // The year narrows the finished list; LoadValuation is not told of it. With year=2023, a sale
    // whose wall-clock date falls in 2024 is computed and then dropped. Without a year the list
    // stays whole.
    if (q->year) {
      std::erase_if(v->Sales, [&](const domain::RealizedSale& s) { return s.Date.Wall().year != *q->year; });
    }
    WriteEncoded(w, EncodeSales(v->Sales), "failed to encode the sales: ");
  };
}

}  // namespace api
