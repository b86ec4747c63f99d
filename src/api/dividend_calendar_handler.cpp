/*
 * Serves the dividend calendar as JSON. The handler fills one CalendarInput, first the base
 * currency from the settings and then the start and month count from the query, and moves it into
 * the service's loader. The calendar that comes back is encoded through the member tables, which
 * pair each JSON key with the function that writes its value. Query errors are replied through
 * Fail, while loading and encoding failures are answered with 500.
 */
#include "api/dividend_calendar_handler.h"

#include <string_view>
#include <utility>

#include "api/query.h"
#include "api/records.h"
#include "api/reply.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "platform/quote.h"
#include "service/dividend_calendar.h"
#include "service/valuation_settings.h"

namespace domain {

using platform::json::Member;
using platform::json::Put;
using platform::json::Writer;

constexpr Member<MonthIncome> kMonthIncomeMembers[] = {
    {"Month", Put<&MonthIncome::Month>},
    {"Gross", Put<&MonthIncome::Gross>},
    {"Tax", Put<&MonthIncome::Tax>},
    {"Net", Put<&MonthIncome::Net>},
};

constexpr Member<ForecastPayment> kForecastPaymentMembers[] = {
    {"Month", Put<&ForecastPayment::Month>},
    {"Symbol", Put<&ForecastPayment::Symbol>},
    {"Net", Put<&ForecastPayment::Net>},
};

// These overloads stand in namespace domain, beside the record types, so that argument-dependent
// lookup can find them from a template declared earlier.
static void WriteRecord(Writer& w, const MonthIncome& m) { platform::json::WriteObject(w, m, kMonthIncomeMembers); }
static void WriteRecord(Writer& w, const ForecastPayment& p) {
  platform::json::WriteObject(w, p, kForecastPaymentMembers);
}

}  // namespace domain

namespace api {
namespace {

namespace http = platform::http;
namespace json = platform::json;
using domain::DividendCalendar;
using json::Writer;
constexpr int kMaxMonths = 120;

constexpr json::Member<DividendCalendar> kCalendarMembers[] = {
    {"Received", [](Writer& w, const DividendCalendar& c) { WriteRecords(w, c.Received); }},
    {"Forecast", [](Writer& w, const DividendCalendar& c) { WriteRecords(w, c.Forecast); }},
    {"ForecastTotal", json::Put<&DividendCalendar::ForecastTotal>},
};

// Sets the defaults first and then overwrites them with what the query gives. On failure `in` may
// be partly filled, so the caller must not use it.
platform::Status readCalendarQuery(std::string_view rawQuery, domain::CalendarInput& in) {
  auto form = ReadQuery(rawQuery);
  if (!form) return std::unexpected(std::move(form.error()));
  in.From = platform::timetext::Time::Now();
  in.Months = 12;
  if (auto text = Param(*form, "from")) {
    auto from = ReadTime("from", *text);
    if (!from) return std::unexpected(std::move(from.error()));
    in.From = *from;
  }
  if (auto text = Param(*form, "months")) {
    int months = 0;
    // At most three digits are converted, so stoi can neither throw nor overflow. Anything else
    // leaves months at 0 for the range check to refuse: "012" is read as 12, "121" is read and
    // found too large, "1200" and "-5" stay 0.
    const bool digits = !text->empty() && text->size() <= 3 &&
                        text->find_first_not_of("0123456789") == std::string::npos;
    if (digits) months = std::stoi(*text);
    if (months < 1 || months > kMaxMonths) {
      // The limit is spelled out in this text and must change together with kMaxMonths.
      return platform::Invalid("months must be a whole number from 1 to 120, not " + platform::Quote(*text),
                               "months");
    }
    in.Months = months;
  }
  return {};
}

}  // namespace

platform::Result<std::string> EncodeDividendCalendar(const domain::DividendCalendar& c) {
  Writer w;
  // An estimate to spare reallocations, not a limit: 12 months received and 30 forecast payments
  // reserve 42 * 80 + 64 = 3424.
  w.Reserve((c.Received.size() + c.Forecast.size()) * 80 + 64);
  json::WriteObject(w, c, kCalendarMembers);
  return std::move(w).Finish();
}

http::Handler DividendCalendarHandler(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    domain::CalendarInput in;
    in.BaseCurrency = service::GetValuationSettings().baseCurrency;
    if (auto st = readCalendarQuery(r.rawQuery, in); !st) return Fail(w, st.error());
    auto calendar = service::LoadDividendCalendar(*svc, std::move(in));
    if (!calendar) return http::Error(w, "load dividend calendar: " + calendar.error().text, 500);
    auto text = EncodeDividendCalendar(*calendar);
    if (!text) return http::Error(w, "encode dividend calendar: " + text.error().text, 500);
    http::WriteReply(w, 200, *text);
  };
}

}  // namespace api
