// The dashboards' performance and allocation sections: two htmx fragments
// and the stylesheet of what they hold. The admin console fetches the same
// fragments.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/message.h"
#include "domain/performance.h"

namespace service {
class Service;
}

namespace website {

// The performance section for a report: the range switch (`range` marked
// active), with a benchmark in the report the switch between the value
// chart and the chart against it, the three figures each labelled
// "cumulative" and, over a window of a year or more, the time- and
// money-weighted ones "per year" too, each with a line on what it
// measures; then the value chart, or `againstBenchmark` the index chart
// with the benchmark's return, and any missing prices or rates.
// NoTradesYet() when the report has no series.
std::string PerformanceSection(const domain::PerformanceReport& report, std::string_view range,
                               bool againstBenchmark = false);

// "/performance/fragment?range=1M|1Y|all&view=value|benchmark" (default
// all, value): the section over the last month, the last year or
// everything since the first trade, up to now, by day (weeks or months for
// long spans), beside the BENCHMARK setting's symbol when there is one.
// An unknown range or view answers 400 with a plain-text message; a store
// failure a "load failed: " line.
platform::http::Handler PerformanceFragment(std::shared_ptr<service::Service> svc);

// "/allocation/fragment?by=symbol|currency" (default symbol): the
// allocation chart by market value in the base currency now, from the
// valuation, one bar per symbol or per position currency; "no trades yet"
// without trades; an unknown view answers 400.
platform::http::Handler AllocationFragment(std::shared_ptr<service::Service> svc);

// "/styles/charts": the sections' stylesheet, on the tokens both pages define.
platform::http::Handler GetstylesheetCharts();

}  // namespace website
