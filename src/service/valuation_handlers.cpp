/*
 * Builds the HTTP handlers that record and list prices and exchange rates, list dividends, and
 * report the portfolio's valuation and realized sales. Each factory returns a closure that shares
 * ownership of the Service, so the Service lives as long as its routes do. A request is decoded
 * and checked first, then the database is asked, then the result is encoded; each failed step
 * writes its own error reply and returns. Bad input answers 400, a store or encoding failure 500.
 * Valuation settings are read inside the request, so a changed setting applies without building
 * the handlers again.
 */
#include "service/valuation_handlers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "database/company.h"
#include "database/currency.h"
#include "database/dividends.h"
#include "database/prices.h"
#include "model/limits.h"
#include "platform/http/form.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/reader.h"
#include "platform/quote.h"
#include "platform/timetext/rfc3339.h"
#include "service/valuation_json.h"
#include "service/valuation_query.h"
#include "service/valuation_settings.h"

namespace service {
namespace {

namespace json = platform::json;
namespace http = platform::http;
using platform::http::Request;
using platform::http::Response;
using platform::timetext::Time;

// The defaults stand for fields the body leaves out: a price of 0 is then refused by the positive
// check, and a zero date turns into the current time when the price is stored.
struct PriceInput {
  std::string Symbol;
  double Price = 0;
  Time Date;
};
// Ties each JSON key to the member it fills; DecodeBody works from this table, so a new body field
// needs a row here as well as a member.
constexpr json::Field<PriceInput> kPriceFields[] = {
    {"symbol", &PriceInput::Symbol},
    {"price", &PriceInput::Price},
    {"date", &PriceInput::Date},
};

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

// The finite test is needed for infinity, which is greater than 0; NaN would already fail the
// comparison.
bool positive(double v) { return std::isfinite(v) && v > 0; }

// An absent date is now.
Time dateOrNow(const Time& t) { return t.IsZero() ? Time::Now() : t; }

// Writes an encoded reply, or 500 with `what` when it could not be
// encoded. The text (megabytes for many sales) is handed over, not copied.
void writeEncoded(Response& w, platform::Result<std::string> text, std::string_view what) {
  // Checked before any header or status is set, so a failed encoding can still answer 500 instead
  // of following a 200.
  if (!text) return http::Error(w, std::string(what) + text.error().text, 500);
  w.headers.Set("Content-Type", "application/json");
  w.WriteHeader(200);
  w.body = std::move(*text);
}

// The query parameters shared by the two portfolio routes.
struct PortfolioQuery {
  // Only a placeholder: readQuery overwrites it with the configured method before it looks at the
  // query.
  CostMethod method = CostMethod::Average;
  Time date;
  std::optional<int> year;
};

// Reads "method", "date" and (when `withYear`) "year"; on a bad one the
// error text for a 400.
platform::Result<PortfolioQuery> readQuery(const Request& r, bool withDate, bool withYear) {
  auto form = http::ParseUrlEncoded(r.rawQuery);
  if (!form) return platform::Fail("invalid query: " + form.error().text);
  PortfolioQuery q;
  q.method = GetValuationSettings().method;
  q.date = Time::Now();
  // An empty "method=" counts as absent and keeps the configured method. When a parameter is
  // repeated, the first value is used; date and year below follow the same two rules.
  if (auto methods = form->Values("method"); !methods.empty() && !methods.front().empty()) {
    auto method = ParseCostMethod(methods.front());
    if (!method) {
      return platform::Fail("unknown method " + platform::Quote(methods.front()) +
                            ": want \"average\" or \"fifo\"");
    }
    q.method = *method;
  }
  // With withDate false the parameter is not even parsed, so a malformed date causes no error
  // there and the date stays the current time.
  if (auto dates = form->Values("date"); withDate && !dates.empty() && !dates.front().empty()) {
    // A '+' of an offset arrives as a space when the client did not escape it.
    std::string text = dates.front();
    // For example "2024-05-01T12:00:00+02:00" sent unescaped is decoded with a space before
    // "02:00", and this puts the '+' back. The error below quotes the text as it was received, not
    // this altered copy.
    std::replace(text.begin(), text.end(), ' ', '+');
    auto date = platform::timetext::ParseRfc3339(text);
    if (!date) {
      return platform::Fail("date must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, not " +
                            platform::Quote(dates.front()));
    }
    q.date = *date;
  }
  if (auto years = form->Values("year"); withYear && !years.empty() && !years.front().empty()) {
    const std::string& text = years.front();
    // Exactly four digits also keeps std::stoi from throwing: "24", "+202" and "20245" are all
    // refused before it runs.
    if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string::npos) {
      return platform::Fail("year must be a four-digit year, not " + platform::Quote(text));
    }
    q.year = std::stoi(text);
  }
  return q;
}

}  // namespace

// The checks on the body come before the company lookup, so a malformed request costs no database
// call. The reply is 201 with the id of the new price.
Handler AddPriceHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    PriceInput in;
    if (!http::DecodeBody(r, in, kPriceFields)) return http::Error(w, "invalid json", 400);
    if (auto st = model::CheckText("symbol", in.Symbol); !st) return http::Error(w, st.error().text, 400);
    if (in.Symbol.empty()) return http::Error(w, "symbol is required", 400);
    if (!positive(in.Price)) return http::Error(w, "price must be a positive number", 400);
    if (auto st = model::CheckPrice("price", in.Price); !st) return http::Error(w, st.error().text, 400);
    if (auto st = model::CheckDate(in.Date); !st) return http::Error(w, st.error().text, 400);
    auto company = database::GetCompanyBySymbol(svc->DB(), in.Symbol);
    if (!company) return http::Error(w, "failed to find company: " + company.error().text, 500);
    // Two layers again: an error above means the lookup itself failed, an empty optional here
    // means no company has the symbol, which is the client's mistake and so a 400.
    if (!*company) {
      return http::Error(w, "company with symbol " + platform::Quote(in.Symbol) + " not found", 400);
    }
    auto id = database::InsertPrice(svc->DB(), in.Symbol, in.Price, dateOrNow(in.Date));
    if (!id) return http::Error(w, "failed to store price: " + id.error().text, 500);
    (void)http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler GetPriceListHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto form = http::ParseUrlEncoded(r.rawQuery);
    if (!form) return http::Error(w, "invalid query: " + form.error().text, 400);
    const auto symbols = form->Values("symbol");
    // Only a query without "symbol" lists every price. An empty "symbol=" still counts as given
    // and goes to the filtered query, unlike the empty values in readQuery.
    auto prices = symbols.empty() ? database::GetPrices(svc->DB())
                                  : database::GetPrices(svc->DB(), symbols.front());
    if (!prices) return http::Error(w, "failed to fetch prices: " + prices.error().text, 500);
    writeEncoded(w, EncodePrices(*prices), "failed to encode prices: ");
  };
}

Handler AddRateHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    RateInput in;
    if (!http::DecodeBody(r, in, kRateFields)) return http::Error(w, "invalid json", 400);
    if (auto st = model::CheckText("code", in.Code); !st) return http::Error(w, st.error().text, 400);
    if (in.Code.empty()) return http::Error(w, "code is required", 400);
    if (!positive(in.Rate)) return http::Error(w, "rate must be a positive number", 400);
    if (auto st = model::CheckPrice("rate", in.Rate); !st) return http::Error(w, st.error().text, 400);
    if (auto st = model::CheckDate(in.Date); !st) return http::Error(w, st.error().text, 400);
    // Rates are relative to the base currency, so its own rate is fixed at 1 and none is stored
    // for it. The comparison uses the base configured at the time of the request.
    if (in.Code == GetValuationSettings().baseCurrency) {
      return http::Error(w, "the base currency has rate 1", 400);
    }
    auto currencies = database::GetAllCurrencies(svc->DB());
    if (!currencies) return http::Error(w, "failed to find currency: " + currencies.error().text, 500);
    // The code must match a stored one exactly, letter case included: with "EUR" stored, "eur" is
    // answered as not found.
    if (std::none_of(currencies->begin(), currencies->end(),
                     [&](const model::Currency& c) { return c.Code == in.Code; })) {
      return http::Error(w, "currency with code " + platform::Quote(in.Code) + " not found", 400);
    }
    auto id = database::InsertRate(svc->DB(), in.Code, in.Rate, dateOrNow(in.Date));
    if (!id) return http::Error(w, "failed to store rate: " + id.error().text, 500);
    (void)http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler GetRateListHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto rates = database::GetRates(svc->DB());
    if (!rates) return http::Error(w, "failed to fetch rates: " + rates.error().text, 500);
    writeEncoded(w, EncodeRates(*rates), "failed to encode rates: ");
  };
}

Handler GetDividendListHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto dividends = database::GetDividends(svc->DB());
    if (!dividends) return http::Error(w, "failed to fetch dividends: " + dividends.error().text, 500);
    writeEncoded(w, EncodeDividends(*dividends), "failed to encode dividends: ");
  };
}

// Honours "method" and "date" but ignores "year", and asks LoadValuation for the positions part
// only.
Handler PortfolioSummaryHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto q = readQuery(r, true, false);
    if (!q) return http::Error(w, q.error().text, 400);
    auto v = LoadValuation(svc->DB(), GetValuationSettings().baseCurrency, q->method, q->date,
                           ValuationParts::Positions);
    if (!v) return http::Error(w, "failed to value the portfolio: " + v.error().text, 500);
    writeEncoded(w, EncodeSummary(*v), "failed to encode the valuation: ");
  };
}

Handler PortfolioRealizedHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    // Here "year" is read and "date" is not, so the valuation runs up to the current time.
    auto q = readQuery(r, false, true);
    if (!q) return http::Error(w, q.error().text, 400);
    auto v = LoadValuation(svc->DB(), GetValuationSettings().baseCurrency, q->method, q->date,
                           ValuationParts::Sales);
    if (!v) return http::Error(w, "failed to value the portfolio: " + v.error().text, 500);
    // The year filter comes after the valuation because a sale's cost depends on earlier trades:
    // shares sold in 2024 may have been bought in 2022, and leaving out older trades would change
    // the gain.
    if (q->year) {
      // The year is taken from the sale's own wall clock, so one at 2023-12-31T23:30:00-05:00
      // belongs to 2023 although it is already 2024 in UTC.
      std::erase_if(v->Sales, [&](const RealizedSale& s) { return s.Date.Wall().year != *q->year; });
    }
    writeEncoded(w, EncodeSales(v->Sales), "failed to encode the sales: ");
  };
}

}  // namespace service
