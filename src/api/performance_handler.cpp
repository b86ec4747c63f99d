#include "api/performance_handler.h"

#include <optional>
#include <string>
#include <utility>

#include "api/query.h"
#include "api/records.h"
#include "api/reply.h"
#include "platform/quote.h"
#include "domain/finite_figures.h"
#include "domain/series_window.h"
#include "service/valuation_query.h"
#include "service/valuation_settings.h"

namespace api {

namespace http = platform::http;

platform::Result<std::string> EncodePerformance(const domain::PerformanceReport& report) {
  domain::PerformanceReport finite = report;
  finite.NotFinite = domain::DropNonFinite(finite.Figures);
  if (finite.Benchmark && domain::DropNonFinite(*finite.Benchmark)) finite.NotFinite.emplace_back("Benchmark");
  const size_t points = finite.Figures.series.size() * (finite.Benchmark ? 2 : 1);
  return EncodeRecord(finite, points * 80 + 512);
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
  // An empty one asks for none, whatever the setting says.
  if (!form->Values("benchmark").empty()) in.BenchmarkSymbol = Param(*form, "benchmark").value_or("");
  if (in.From && in.From->After(in.To)) return platform::Invalid("from must not be after to", "from");
  return {};
}

http::Handler PortfolioPerformanceHandler(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    domain::PerformanceInput in;
    in.BaseCurrency = service::GetValuationSettings().baseCurrency;
    in.BenchmarkSymbol = service::GetValuationSettings().benchmark;
    if (auto st = ReadPerformanceQuery(r.rawQuery, in); !st) return Fail(w, st.error());
    auto form = ReadQuery(r.rawQuery);
    if (!form) return Fail(w, form.error());
    // With its end given, the reply follows from the stored rows and the
    // query alone: kept until a commit. Without, it ends now.
    std::optional<uint64_t> generation;
    std::string key;
    if (Param(*form, "to")) {
      if (auto g = svc->DataGeneration()) generation = *g;  // before any read
      key = in.BaseCurrency + '\n' + in.BenchmarkSymbol + "\nperformance?" + r.rawQuery;
      if (generation) {
        if (auto kept = svc->KeptReply(*generation, key)) return WriteEncoded(w, *kept, "encode performance: ");
      }
    }
    if (auto st = service::LoadPerformanceData(*svc, in, form->Values("account")); !st) {
      if (st.error().kind == platform::ErrorKind::InvalidInput) return Fail(w, st.error());
      return Fail(w, platform::Error("load performance: " + st.error().text));
    }
    // One asked for must exist; the setting's may be added later, and is
    // named missing until then.
    if (!form->Values("benchmark").empty() && !in.BenchmarkSymbol.empty()) {
      if (auto st = domain::CheckBenchmark(in.Companies, in.BenchmarkSymbol); !st) return Fail(w, st.error());
    }
    if (const auto from = in.From ? in.From : domain::FirstTradeDate(in.AllTrades())) {
      if (auto st = domain::CheckSeriesWindow(*from, in.To, in.Step); !st) {
        return Fail(w, platform::Invalid(st.error().text));
      }
    }
    auto report = service::MeasurePerformance(*svc, in);
    // The one failure of the measurement is a period that runs backwards.
    if (!report) return Fail(w, platform::Invalid(report.error().text));
    auto encoded = EncodePerformance(*report);
    if (encoded && generation) svc->KeepReply(*generation, std::move(key), *encoded);
    WriteEncoded(w, std::move(encoded), "encode performance: ");
  };
}

}  // namespace api
