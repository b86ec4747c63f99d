#include "api/performance_handler.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/writer.h"
#include "platform/quote.h"
#include "api/json_fields.h"
#include "api/query.h"
#include "api/records.h"
#include "api/reply.h"
#include "service/valuation_query.h"
#include "service/valuation_settings.h"

// The series point's writer sits in its namespace, where WriteRecordList
// finds it.
namespace domain::returns {
static void WriteRecord(platform::json::Writer& w, const SeriesPoint& p) {
  w.BeginObject();
  w.Key("Date");
  w.Time(p.date);
  api::WriteOptionalNumber(w, "Value", p.value);
  w.Key("NetInvested");
  w.Number(p.netInvested);
  w.EndObject();
}
}  // namespace domain::returns

namespace api {
namespace {

namespace http = platform::http;
namespace json = platform::json;

}  // namespace

platform::Result<std::string> EncodePerformance(const domain::PerformanceReport& report) {
  json::Writer w;
  w.Reserve(report.Figures.series.size() * 80 + 512);
  w.BeginObject();
  w.Key("BaseCurrency");
  w.String(report.BaseCurrency);
  WriteOptionalTime(w, "From", report.From);
  w.Key("To");
  w.Time(report.To);
  WriteOptionalNumber(w, "SimpleReturnPercent", report.Figures.simplePercent);
  WriteOptionalNumber(w, "TimeWeightedReturnPercent", report.Figures.timeWeightedPercent);
  WriteOptionalNumber(w, "MoneyWeightedReturnPercent", report.Figures.moneyWeightedPercent);
  WriteRecordList(w, "Series", report.Figures.series);
  WriteMissing(w, report.MissingPrices, report.MissingRates);
  // Added after the first keys, whose bytes stay as they were.
  WriteOptionalNumber(w, "TimeWeightedReturnAnnualPercent", report.Figures.timeWeightedAnnualPercent);
  WriteOptionalNumber(w, "MoneyWeightedReturnPeriodPercent", report.Figures.moneyWeightedPeriodPercent);
  w.EndObject();
  return std::move(w).Finish();
}

platform::Status ReadPerformanceQuery(std::string_view rawQuery, domain::PerformanceInput& in) {
  auto form = ReadQuery(rawQuery);
  if (!form) return std::unexpected(std::move(form.error()));
  in.To = platform::timetext::Time::Now();
  if (auto text = Param(*form, "from")) {
    auto from = ReadTime("from", *text);
    if (!from) return std::unexpected(std::move(from.error()));
    in.From = *from;
  }
  if (auto text = Param(*form, "to")) {
    auto to = ReadTime("to", *text);
    if (!to) return std::unexpected(std::move(to.error()));
    in.To = *to;
  }
  if (auto text = Param(*form, "step")) {
    if (*text == "day") {
      in.Step = domain::returns::Step::Day;
    } else if (*text == "week") {
      in.Step = domain::returns::Step::Week;
    } else if (*text == "month") {
      in.Step = domain::returns::Step::Month;
    } else {
      return platform::Invalid("unknown step " + platform::Quote(*text) +
                                   ": want \"day\", \"week\" or \"month\"",
                               "step");
    }
  }
  // Returns follow cash and market value alone, so the cost method changes
  // no figure here; it is still checked like everywhere else.
  if (auto text = Param(*form, "method")) {
    if (auto method = ReadMethod("method", *text); !method) return std::unexpected(std::move(method.error()));
  }
  if (in.From && in.From->After(in.To)) return platform::Invalid("from must not be after to", "from");
  return {};
}

http::Handler PortfolioPerformanceHandler(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    domain::PerformanceInput in;
    in.BaseCurrency = service::GetValuationSettings().baseCurrency;
    if (auto st = ReadPerformanceQuery(r.rawQuery, in); !st) return Fail(w, st.error());
    if (auto st = service::LoadPerformanceData(*svc, in); !st) {
      return http::Error(w, "load performance: " + st.error().text, 500);
    }
    auto report = domain::MeasurePerformance(in);
    if (!report) return http::Error(w, report.error().text, 400);
    auto text = EncodePerformance(*report);
    if (!text) return http::Error(w, "encode performance: " + text.error().text, 500);
    http::WriteReply(w, 200, *text);
  };
}

}  // namespace api
