/*
 * Renders a dividend calendar as an SVG bar chart of monthly net income, received months first and
 * then as many forecast months, with a line of totals below it. The handler loads the calendar for
 * the chosen accounts and passes it to IncomeSection, which turns it into one flat list of bars.
 * Drawing and totals both read that list, so they cover the same months. A month whose net is
 * unknown stays marked as such all the way to the markup instead of turning into zero.
 */
#include "website/income_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/http/reply.h"
#include "platform/timetext/time.h"
#include "domain/known_sum.h"
#include "service/dividend_calendar.h"
#include "service/valuation_settings.h"
#include "website/account_filter.h"
#include "website/chart_style.h"
#include "website/format.h"

namespace website {
namespace {

using chart::Coord;
using platform::http::AppendHtmlEscaped;
using platform::http::HtmlEscape;

// An empty `net` means the amount is unknown, while 0 means a month known to bring nothing.
struct Bar {
  std::string month;  // YYYY-MM
  std::optional<double> net;
  bool forecast = false;
};

constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads year and month by position, so the text must be YYYY-MM with digits there. "2024-12" gives
// month 13, which wraps to "2025-01".
std::string nextMonth(const std::string& month) {
  int year = std::stoi(month.substr(0, 4));
  int m = std::stoi(month.substr(5, 2)) + 1;
  if (m > 12) {
    m = 1;
    ++year;
  }
  return fmt::format("{:04}-{:02}", year, m);
}

// Forecast bars start in the month after the last received one, so Received must be in ascending
// order. Without received months there is no starting point and the list stays empty.
std::vector<Bar> barsOf(const domain::DividendCalendar& c) {
  std::vector<Bar> bars;
  for (const auto& m : c.Received) bars.push_back(Bar{m.Month, m.Net, false});
  if (bars.empty()) return bars;
  std::map<std::string, std::optional<double>> ahead;
  for (const auto& f : c.Forecast) {
    // A month starts at a known 0, so several forecasts for it add up in one entry.
    auto [it, added] = ahead.try_emplace(f.Month, 0.0);
    domain::AddKnown(it->second, f.Net);
  }
  std::string month = bars.back().month;
  for (size_t i = 0, n = c.Received.size(); i < n; ++i) {
    month = nextMonth(month);
    auto it = ahead.find(month);
    // A month without a forecast still gets a bar, at 0, which keeps the axis continuous.
    // Forecasts outside this run of months are not drawn.
    bars.push_back(Bar{month, it != ahead.end() ? it->second : std::optional<double>(0.0), true});
  }
  return bars;
}

// One unknown month makes its whole total unknown: 10, unknown and 5 do not give 15. Received and
// forecast bars are judged separately.
std::string total(const std::vector<Bar>& bars, bool forecast, std::string_view currency, NumberLocale locale) {
  double sum = 0;
  for (const Bar& b : bars) {
    if (b.forecast != forecast) continue;
    if (!b.net) return "unknown (a rate is missing)";
    sum += *b.net;
  }
  return fmtMoney(sum, locale) + " " + std::string(currency);
}

}  // namespace

std::string IncomeSection(const domain::DividendCalendar& calendar, std::string_view currency,
                          NumberLocale locale) {
  const std::vector<Bar> bars = barsOf(calendar);
  double largest = 0;
  for (const Bar& b : bars) largest = std::max(largest, b.net.value_or(0));
  // Past this point `largest` is positive, so the bar heights can be divided by it.
  if (!(largest > 0)) return "<p class=\"chart-empty\">no dividends yet</p>";

  constexpr double kTop = 34, kPlot = 150, kLabels = 36, kLeft = 16, kRight = 16;
  const double height = kTop + kPlot + kLabels;
  const double slot = (chart::kWidth - kLeft - kRight) / static_cast<double>(bars.size());
  // Bars take 70% of their slot, but stay at least 4 units wide when many months make the slots
  // narrow.
  const double barW = std::max(4.0, slot * 0.7);
  std::string out;
  out.reserve(bars.size() * 420 + 1024);
  out += "<div class=\"chart-frame\">";
  chart::SvgOpen(out, "chart-income", height,
                 fmt::format("Dividends by month, net ({}): received, then forecast", currency));
  // The legend.
  out += fmt::format(
      "<rect x=\"{}\" y=\"10\" width=\"12\" height=\"12\" fill=\"{}\"/>"
      "<text x=\"{}\" y=\"20\" font-size=\"12\" fill=\"{}\">received</text>"
      "<rect x=\"{}\" y=\"10\" width=\"12\" height=\"12\" fill=\"{}\"/>"
      "<text x=\"{}\" y=\"20\" font-size=\"12\" fill=\"{}\">forecast</text>",
      Coord(kLeft), chart::kAccent, Coord(kLeft + 18), chart::kMuted2, Coord(kLeft + 110), chart::kAccentLight,
      Coord(kLeft + 128), chart::kMuted2);
  out += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"1\" fill=\"{}\"/>", Coord(kLeft),
                     Coord(kTop + kPlot), Coord(chart::kWidth - kLeft - kRight), chart::kBorder2);
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    // Centres the bar in its slot: a slot of 40 has a bar of 28 and a margin of 6 on each side.
    const double x = kLeft + slot * static_cast<double>(i) + (slot - barW) / 2;
    // Scaled so the largest month fills the plot: 50 against a largest of 200 is 37.5 high, with
    // its top at y 146.5 above the baseline at 184. An unknown month has no height and is told
    // from a zero one by its empty data-net and its title.
    const double h = b.net ? kPlot * *b.net / largest : 0;
    const std::string kind = b.forecast ? "forecast" : "received";
    out += fmt::format("<g class=\"month {}\" data-month=\"{}\" data-net=\"{}\"><title>", kind, b.month,
                       b.net ? fmtFixed(*b.net, 2) : "");
    AppendHtmlEscaped(out, fmt::format("{} {}: {}", b.month, kind,
                                       b.net ? fmtMoney(*b.net, locale) + " " + std::string(currency)
                                             : std::string("unknown (a rate is missing)")));
    out += "</title>";
    out += fmt::format("<rect class=\"bar\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\"/>", Coord(x),
                       Coord(kTop + kPlot - h), Coord(barW), Coord(h),
                       b.forecast ? chart::kAccentLight : chart::kAccent);
    const int month = std::stoi(b.month.substr(5, 2));
    out += fmt::format("<text x=\"{}\" y=\"{}\" text-anchor=\"middle\" font-size=\"11\" fill=\"{}\">{}</text>",
                       Coord(x + barW / 2), Coord(kTop + kPlot + 14), chart::kMuted2, kMonthNames[month - 1]);
    // The year is printed under the first bar and each January, enough to place the months
    // between.
    if (month == 1 || i == 0) {
      out += fmt::format("<text x=\"{}\" y=\"{}\" text-anchor=\"middle\" font-size=\"11\" fill=\"{}\">{}</text>",
                         Coord(x + barW / 2), Coord(kTop + kPlot + 28), chart::kMuted, b.month.substr(0, 4));
    }
    out += "</g>";
  }
  out += "</svg></div>";
  out += "<p class=\"income-totals\">received, last " + fmtInt(static_cast<int64_t>(calendar.Received.size())) +
         " months: <b class=\"income-received\">";
  AppendHtmlEscaped(out, total(bars, false, currency, locale));
  // The received count serves here too, since barsOf adds one forecast month per received month.
  out += "</b> \u00B7 forecast, next " + fmtInt(static_cast<int64_t>(calendar.Received.size())) +
         " months: <b class=\"income-forecast\">";
  AppendHtmlEscaped(out, total(bars, true, currency, locale));
  out += "</b></p>";
  return out;
}

platform::http::Handler IncomeFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const platform::http::Request& r, platform::http::Response& w) {
    // As the other fragments: htmx takes the text as it is.
    w.headers.Set("Content-Type", "text/plain; charset=utf-8");
    // Without an account filter the handler ends here, before any calendar is loaded.
    const auto accounts = ReadAccountFilter(*svc, r, w);
    if (!accounts) return;
    domain::CalendarInput in;
    in.BaseCurrency = service::GetValuationSettings().baseCurrency;
    in.From = platform::timetext::Time::Now();
    in.Months = 12;
    auto calendar = service::LoadDividendCalendar(*svc, std::move(in), *accounts);
    // A failed load becomes a paragraph in place of the chart, with the error text escaped.
    if (!calendar) {
      return w.Write("<p class=\"chart-empty\">load failed: " + HtmlEscape(calendar.error().text) + "</p>");
    }
    w.Write(IncomeSection(*calendar, service::GetValuationSettings().baseCurrency, GetNumberLocale()));
  };
}

}  // namespace website
