/*
 * Answers the requests for the performance and allocation sections and for their stylesheet. Each
 * section handler checks the query before it loads its figures, answers a bad parameter with 400,
 * and turns a failed load into a line of markup. The performance handler loads the trades first,
 * because the window and the step depend on the first trade's date, and only then measures and
 * passes the report to PerformanceSection, which just builds markup. The allocation handler
 * reduces a valuation to slices and a list of what has no value, and leaves sorting and drawing to
 * AllocationChart.
 */
#include "website/chart_fragments.h"

#include <fmt/format.h>

#include <algorithm>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/http/form.h"
#include "platform/http/reply.h"
#include "platform/quote.h"
#include "platform/timetext/stored.h"
#include "domain/finite_figures.h"
#include "service/company_details.h"
#include "service/service.h"
#include "domain/valuation.h"
#include "service/valuation_query.h"
#include "service/valuation_settings.h"
#include "domain/allocation.h"
#include "website/account_filter.h"
#include "website/charts.h"
#include "website/embedded_assets.h"
#include "website/format.h"

namespace website {
namespace {

using platform::http::HtmlEscape;
using platform::http::Request;
using platform::http::Response;
using platform::timetext::Time;

void plainText(Response& w) { w.headers.Set("Content-Type", "text/plain; charset=utf-8"); }

// Escapes the error itself, so callers pass the store's text raw.
std::string failed(std::string_view error) {
  return "<p class=\"chart-empty\">load failed: " + HtmlEscape(error) + "</p>";
}

struct Range {
  std::string_view key;
  int months;  // 0: since the first trade
};
// The keys are also the button labels and the accepted `range` values; the error text in
// PerformanceFragment lists them by hand and has to follow a change here.
constexpr Range kRanges[] = {{"1M", 1}, {"1Y", 12}, {"all", 0}};

// Adds a plus sign only to a value that still shows as positive after rounding: 3.5 gives
// "+3.50%", -0.004 gives "0.00%" and a missing value the dash.
std::string percentText(const std::optional<double>& v) {
  if (!v) return "\xE2\x80\x94";  // U+2014
  std::string text = fmtFixed(*v, 2);
  if (text == "-0.00") text = "0.00";  // too small to have a sign on the page
  return (*v > 0 && text != "0.00" ? "+" : "") + text + "%";
}

// Judges by the rounded text, so a figure shown as 0.00% is not coloured by a sign the reader
// cannot see. The leading space lets the result follow a class name directly.
std::string_view tone(const std::optional<double>& v) {
  if (!v || percentText(v) == "0.00%") return "";
  return *v > 0 ? " up" : " down";
}

}  // namespace

std::string PerformanceSection(const domain::PerformanceReport& report, std::string_view range,
                               bool againstBenchmark) {
  if (report.Figures.series.empty()) return NoTradesYet();
  // The view asked for stays when the range changes, and the other way round.
  againstBenchmark = againstBenchmark && report.Benchmark.has_value();
  // Built after the flag is cleared for a report without a benchmark, so the range buttons do not
  // ask for a view that is not there.
  const std::string_view viewQuery = againstBenchmark ? "&amp;view=benchmark" : "";
  std::string out = "<div class=\"perf-controls\"><div class=\"perf-switch\" role=\"group\" aria-label=\"range\">";
  for (const Range& r : kRanges) {
    out += fmt::format(
        "<button class=\"range-btn{}\" data-range=\"{}\" "
        "hx-get=\"/performance/fragment?range={}{}\" hx-target=\"closest .performance\" "
        "hx-swap=\"innerHTML\">{}</button>",
        r.key == range ? " active" : "", r.key, r.key, viewQuery, r.key);
  }
  out += "</div>";
  if (report.Benchmark) {
    // data-chart, not data-view: the console navigates on any data-view click.
    out += "<div class=\"perf-switch view-switch\" role=\"group\" aria-label=\"chart\">";
    for (const auto& [view, query, label] : {std::tuple{"value", "", "value"},
                                             std::tuple{"benchmark", "&amp;view=benchmark", "against benchmark"}}) {
      // True when both sides agree: with the value chart shown the flag is false, "value" compares
      // false too, and that button is marked.
      const bool active = againstBenchmark == (std::string_view(view) == "benchmark");
      out += fmt::format(
          "<button class=\"range-btn{}\" data-chart=\"{}\" "
          "hx-get=\"/performance/fragment?range={}{}\" hx-target=\"closest .performance\" "
          "hx-swap=\"innerHTML\">{}</button>",
          active ? " active" : "", view, range, query, label);
    }
    out += "</div>";
  }
  out += "</div>";
  // A copy, because the report is const and DropNonFinite works on its argument; the figures and
  // the value chart below read this copy.
  domain::returns::Performance f = report.Figures;
  const std::vector<std::string> notFinite = domain::DropNonFinite(f);
  // Per-year figures only for a window of a year or more: over a shorter
  // one a yearly rate blows small moves up into large ones.
  const double days = report.From ? static_cast<double>(report.To.Unix() - report.From->Unix()) / 86400 : 0;
  // A report without a start counts as 0 days and so gets no yearly figures; exactly 365 days is
  // enough.
  const bool perYear = days >= 365;
  // Pairs a figure with the key DropNonFinite reports it by. The reference points into `f`, which
  // must outlive the table.
  struct Shown {
    const std::optional<double>& value;
    std::string_view key;
  };
  // One row per figure. Simple has no yearly value, so its row stays cumulative over any window.
  // The keys must match DropNonFinite's spelling, or a dropped figure is missing from the note.
  const struct {
    std::string_view label;
    Shown cumulative;
    std::optional<Shown> yearly;
    std::string_view note;
  } figures[] = {
      {"Time-weighted", {f.timeWeightedPercent, "TimeWeightedReturnPercent"},
       Shown{f.timeWeightedAnnualPercent, "TimeWeightedReturnAnnualPercent"},
       "how the investments did, whatever money came and went"},
      {"Money-weighted", {f.moneyWeightedPeriodPercent, "MoneyWeightedReturnPeriodPercent"},
       Shown{f.moneyWeightedPercent, "MoneyWeightedReturnPercent"},
       "how your money did: the rate its cash flows earned"},
      {"Simple", {f.simplePercent, "SimpleReturnPercent"}, std::nullopt,
       "value and money taken out against money brought in"},
  };
  auto figure = [](std::string_view cls, const std::optional<double>& v, std::string_view basis) {
    return fmt::format("<div class=\"perf-row{}\"><p class=\"perf-value{}\">{}</p><p class=\"perf-basis\">{}</p></div>",
                       cls, tone(v), HtmlEscape(percentText(v)), basis);
  };
  out += "<div class=\"perf-figures\">";
  std::string tooLarge;
  // Collects label and basis of a dropped figure, as in "Time-weighted cumulative, Simple
  // cumulative", for the note under the chart.
  auto checkFinite = [&](std::string_view label, const Shown& shown, std::string_view basis) {
    if (std::find(notFinite.begin(), notFinite.end(), shown.key) == notFinite.end()) return;
    tooLarge += fmt::format("{}{} {}", tooLarge.empty() ? "" : ", ", label, basis);
  };
  for (const auto& fig : figures) {
    out += fmt::format("<div class=\"perf-figure\"><p class=\"perf-label\">{}</p>", HtmlEscape(fig.label));
    out += figure("", fig.cumulative.value, "cumulative");
    checkFinite(fig.label, fig.cumulative, "cumulative");
    // Yearly figures that are not shown are not checked either, so the note never names a row the
    // section lacks.
    if (perYear && fig.yearly) {
      out += figure(" per-year", fig.yearly->value, "per year");
      checkFinite(fig.label, *fig.yearly, "per year");
    }
    out += fmt::format("<p class=\"perf-note\">{}</p></div>", HtmlEscape(fig.note));
  }
  out += "</div><div class=\"chart-frame\">";
  out += againstBenchmark ? IndexChart(report.Benchmark->Series, report.Benchmark->Symbol)
                          : ValueChart(f.series, report.BaseCurrency);
  out += "</div>";
  if (againstBenchmark) {
    const domain::BenchmarkReport& b = *report.Benchmark;
    out += fmt::format("<p class=\"benchmark-figures\"><b>{}</b> price return <span class=\"perf-value{}\">{}</span> "
                       "cumulative",
                       HtmlEscape(b.Symbol), tone(b.ReturnPercent), HtmlEscape(percentText(b.ReturnPercent)));
    if (perYear) {
      // The yearly rate is derived here from the return over the window, with the same day count
      // that allowed the yearly figures above.
      const auto yearly = domain::returns::AnnualPercent(b.ReturnPercent, days);
      out += fmt::format(", <span class=\"perf-value{}\">{}</span> per year", tone(yearly),
                         HtmlEscape(percentText(yearly)));
    }
    out += "</p>";
    if (!b.MissingPrices.empty() && report.From) {
      out += "<p class=\"chart-note\">no price for " + HtmlEscape(b.Symbol) + " on or before " +
             platform::timetext::FormatDate(*report.From) + ", the start: nothing to set the portfolio against</p>";
    }
  }
  if (!tooLarge.empty()) out += "<p class=\"chart-note\">too large to show: " + HtmlEscape(tooLarge) + "</p>";
  if (!report.MissingPrices.empty() || !report.MissingRates.empty()) {
    std::string missing;
    for (const auto& s : report.MissingPrices) missing += (missing.empty() ? "" : ", ") + s;
    std::string rates;
    for (const auto& s : report.MissingRates) rates += (rates.empty() ? "" : ", ") + s;
    out += "<p class=\"chart-note\">";
    if (!missing.empty()) out += "no price for " + HtmlEscape(missing);
    if (!missing.empty() && !rates.empty()) out += "; ";
    if (!rates.empty()) out += "no exchange rate for " + HtmlEscape(rates);
    out += "</p>";
  }
  return out;
}

// The checks run in order of range, accounts and view, and the first that fails has written the
// whole answer. The lambda holds a share of the service, which keeps it alive as long as the
// handler.
platform::http::Handler PerformanceFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request& r, Response& w) {
    plainText(w);
    auto form = platform::http::ParseUrlEncoded(r.rawQuery);
    if (!form) return platform::http::Error(w, "invalid query: " + form.error().text, 400);
    const std::string key = form->Get("range").empty() ? "all" : form->Get("range");
    const Range* range = nullptr;
    for (const Range& candidate : kRanges) {
      if (candidate.key == key) range = &candidate;
    }
    if (range == nullptr) {
      return platform::http::Error(
          w, "unknown range " + platform::Quote(key) + ": want \"1M\", \"1Y\" or \"all\"", 400);
    }
    const auto accounts = ReadAccountFilter(*svc, r, w);
    if (!accounts) return;
    const std::string view = form->Get("view").empty() ? "value" : form->Get("view");
    if (view != "value" && view != "benchmark") {
      return platform::http::Error(w, "unknown view " + platform::Quote(view) + ": want \"value\" or \"benchmark\"",
                                   400);
    }
    domain::PerformanceInput in;
    in.BaseCurrency = service::GetValuationSettings().baseCurrency;
    in.BenchmarkSymbol = service::GetValuationSettings().benchmark;
    in.To = Time::Now();
    // Takes `in` by reference and fills the trades read below; currency, benchmark and end are set
    // before the call.
    if (auto st = service::LoadPerformanceData(*svc, in, *accounts); !st) {
      return w.Write(failed(st.error().text));
    }
    // Has to come before the dereference: the first trade's date is an optional.
    if (in.NoTrades()) return w.Write(NoTradesYet());
    const Time first = *domain::FirstTradeDate(in.AllTrades());
    if (range->months > 0) {
      const auto now = in.To.Wall();
      // The month is passed on unnormalised: 12 months before March is month -9, so FromCivil has
      // to carry it into the year before.
      const Time start = Time::FromCivil(now.year, now.month - range->months, now.day, now.hour,
                                         now.minute, now.second, 0, in.To.Offset());
      // Not before the first trade: a chart of nothing held says nothing.
      if (start.After(first)) in.From = start;
    }
    // An unset From means since the first trade; this works out the same start for choosing the
    // step.
    const Time from = in.From.value_or(first);
    const int64_t days = (in.To.Unix() - from.Unix()) / 86400;
    // A one-year window, at most 366 days, stays daily; 1000 days go by week, and anything over
    // 1830 by month.
    in.Step = days <= 400        ? domain::returns::Step::Day
              : days <= 5 * 366 ? domain::returns::Step::Week
                                : domain::returns::Step::Month;
    // Without this the window would end before it starts.
    if (from.After(in.To)) in.From = in.To;  // a trade dated in the future
    auto report = service::MeasurePerformance(*svc, in);
    if (!report) return w.Write(failed(report.error().text));
    w.Write(PerformanceSection(*report, range->key, view == "benchmark"));
  };
}

platform::http::Handler AllocationFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request& r, Response& w) {
    plainText(w);
    auto form = platform::http::ParseUrlEncoded(r.rawQuery);
    if (!form) return platform::http::Error(w, "invalid query: " + form.error().text, 400);
    const std::string by = form->Get("by").empty() ? "symbol" : form->Get("by");
    const bool byClass = service::ClassDetail(by).has_value();
    if (by != "symbol" && by != "currency" && !byClass) {
      return platform::http::Error(w, "unknown by " + platform::Quote(by) +
                                          ": want \"symbol\", \"currency\", \"sector\", \"country\" or \"asset_class\"",
                                   400);
    }
    const bool grouped = by != "symbol";
    const auto accounts = ReadAccountFilter(*svc, r, w);
    if (!accounts) return;
    const auto& settings = service::GetValuationSettings();
    // The positions alone: no sales are shown, and that answer is kept.
    auto valued = service::LoadValuation(*svc, settings.baseCurrency, settings.method, Time::Now(),
                                         service::ValuationParts::Positions, *accounts);
    if (!valued) return w.Write(failed(valued.error().text));
    const domain::Valuation& v = *valued;
    if (v.Positions.empty()) return w.Write(NoTradesYet());
    std::vector<AllocationSlice> slices;
    std::vector<std::string> notValued;
    if (grouped) {
      std::unordered_map<std::string, std::string> classes;
      if (byClass) {
        auto found = service::CompanyClasses(*svc, by);
        if (!found) return w.Write(failed(found.error().text));
        classes = std::move(*found);
      }
      for (const auto& g : domain::Allocate(v, byClass ? domain::AllocationBy::Class : domain::AllocationBy::Currency,
                                            classes)) {
        // The checks are independent, so a group that has a value and also a missing price or rate
        // is drawn and named in the note.
        if (g.MarketValueBase) slices.push_back(AllocationSlice{g.Key, *g.MarketValueBase});
        if (!g.MissingPrices.empty() || !g.MissingRates.empty()) notValued.push_back(g.Key);
      }
    }
    // This loop serves the symbol view alone. A position with no shares left is skipped instead of
    // being named as not valued.
    for (const auto& p : v.Positions) {
      if (grouped || p.Shares.Sign() == 0) continue;
      if (p.MarketValueBase) {
        slices.push_back(AllocationSlice{p.Symbol, *p.MarketValueBase});
      } else {
        notValued.push_back(p.Symbol);
      }
    }
    w.Write("<div class=\"chart-frame\">" + AllocationChart(std::move(slices), v.BaseCurrency, notValued) +
            "</div>");
  };
}

// The stylesheet is embedded in the program, so the handler needs no service.
platform::http::Handler GetstylesheetCharts() {
  return [](const Request&, Response& w) {
    w.headers.Set("Content-Type", "text/css; charset=utf-8");
    w.WriteHeader(200);
    w.Write(assets::charts_css);
  };
}

}  // namespace website
