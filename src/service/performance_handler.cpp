/*
 * Serves a portfolio's returns over HTTP as JSON. A request flows one way: the raw query fills a
 * PerformanceInput, the database adds the stored data, MeasurePerformance computes the report and
 * EncodePerformance writes it out. The query is read before the window check, which needs the
 * From, To and Step it sets. A failing stage ends the request, with 400 when the query, the window
 * or the measuring fails and 500 when loading or encoding does.
 */
#include "service/performance_handler.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/http/form.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/writer.h"
#include "platform/quote.h"
#include "platform/timetext/rfc3339.h"
#include "platform/timetext/stored.h"
#include "service/finite_figures.h"
#include "service/json_fields.h"
#include "service/records.h"
#include "service/series_window.h"
#include "service/valuation_settings.h"

namespace service {
namespace {

namespace http = platform::http;
namespace json = platform::json;

// The first non-empty value of `key`, if any.
std::optional<std::string> param(const http::Form& form, std::string_view key) {
  // An empty value counts as absent, so from=&from=2024-05-01 yields the date.
  for (const std::string& v : form.Values(key)) {
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

platform::Result<Time> readTime(std::string_view key, std::string text) {
  if (auto day = platform::timetext::ParseDate(text)) return *day;
  // A '+' of an offset arrives as a space when the client did not escape it.
  std::string fixed = text;
  // 2024-05-01T12:00:00 02:00 becomes 2024-05-01T12:00:00+02:00. Only the copy changes, so the
  // error below quotes what the client sent.
  std::replace(fixed.begin(), fixed.end(), ' ', '+');
  if (auto t = platform::timetext::ParseRfc3339(fixed)) return *t;
  return platform::Fail(std::string(key) +
                        " must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, "
                        "such as 2024-05-01, not " +
                        platform::Quote(text));
}

}  // namespace

// Found by WriteRecordList through the point's namespace.
namespace returns {
static void WriteRecord(json::Writer& w, const SeriesPoint& p) {
  w.BeginObject();
  w.Key("Date");
  w.Time(p.date);
  WriteOptionalNumber(w, "Value", p.value);
  w.Key("NetInvested");
  w.Number(p.netInvested);
  w.EndObject();
}
}  // namespace returns

platform::Result<std::string> EncodePerformance(const PerformanceReport& report) {
  // A copy, since the report is const and the figures may be changed before they are written: JSON
  // has no number for NaN or infinity.
  returns::Performance figures = report.Figures;
  const std::vector<std::string> notFinite = DropNonFinite(figures);
  json::Writer w;
  // An estimate that spares regrowing: 365 points reserve 29,712 bytes.
  w.Reserve(figures.series.size() * 80 + 512);
  w.BeginObject();
  w.Key("BaseCurrency");
  w.String(report.BaseCurrency);
  WriteOptionalTime(w, "From", report.From);
  w.Key("To");
  w.Time(report.To);
  WriteOptionalNumber(w, "SimpleReturnPercent", figures.simplePercent);
  WriteOptionalNumber(w, "TimeWeightedReturnPercent", figures.timeWeightedPercent);
  WriteOptionalNumber(w, "MoneyWeightedReturnPercent", figures.moneyWeightedPercent);
  WriteRecordList(w, "Series", figures.series);
  WriteMissing(w, report.MissingPrices, report.MissingRates);
  // Only a report with such a figure names it.
  if (!notFinite.empty()) WriteTextList(w, "NotFinite", notFinite);
  w.EndObject();
  return std::move(w).Finish();
}

platform::Status ReadPerformanceQuery(std::string_view rawQuery, PerformanceInput& in) {
  auto form = http::ParseUrlEncoded(rawQuery);
  if (!form) return platform::Fail("invalid query: " + form.error().text);
  // Stands when the query has no to; set first, so that the order check at the end can compare
  // from with now.
  in.To = Time::Now();
  if (auto text = param(*form, "from")) {
    auto from = readTime("from", *text);
    if (!from) return std::unexpected(from.error());
    in.From = *from;
  }
  if (auto text = param(*form, "to")) {
    auto to = readTime("to", *text);
    if (!to) return std::unexpected(to.error());
    in.To = *to;
  }
  if (auto text = param(*form, "step")) {
    if (*text == "day") {
      in.Step = returns::Step::Day;
    } else if (*text == "week") {
      in.Step = returns::Step::Week;
    } else if (*text == "month") {
      in.Step = returns::Step::Month;
    } else {
      return platform::Fail("unknown step " + platform::Quote(*text) +
                            ": want \"day\", \"week\" or \"month\"");
    }
  }
  // Returns follow cash and market value alone, so the cost method changes
  // no figure here; it is still checked like everywhere else.
  if (auto text = param(*form, "method"); text && !ParseCostMethod(*text)) {
    return platform::Fail("unknown method " + platform::Quote(*text) +
                          ": want \"average\" or \"fifo\"");
  }
  // Checked after both are read, so a from later than now fails even without a to. Equal times
  // pass.
  if (in.From && in.From->After(in.To)) return platform::Fail("from must not be after to");
  return {};
}

http::Handler PortfolioPerformanceHandler(std::shared_ptr<Service> svc) {
  // The lambda owns a share of the service, which therefore lives as long as the handler does; the
  // input is built anew for each request.
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    PerformanceInput in;
    in.BaseCurrency = GetValuationSettings().baseCurrency;
    if (auto st = ReadPerformanceQuery(r.rawQuery, in); !st) {
      return http::Error(w, st.error().text, 400);
    }
    if (auto st = LoadPerformanceData(svc->DB(), in); !st) {
      return http::Error(w, "load performance: " + st.error().text, 500);
    }
    // Without a from, the window starts at the first trade, known only after the load. With
    // neither there is no window to check.
    if (const auto from = in.From ? in.From : FirstTradeDate(in.Trades)) {
      if (auto st = CheckSeriesWindow(*from, in.To, in.Step); !st) return http::Error(w, st.error().text, 400);
    }
    auto report = MeasurePerformance(in);
    if (!report) return http::Error(w, report.error().text, 400);
    auto text = EncodePerformance(*report);
    if (!text) return http::Error(w, "encode performance: " + text.error().text, 500);
    http::WriteReply(w, 200, *text);
  };
}

}  // namespace service
