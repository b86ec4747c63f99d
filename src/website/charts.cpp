/*
 * Draws the charts as SVG text. ValueChart and IndexChart share one path: they copy their points
 * into dates and two PlotLines, build a LinePlot, which derives its scales from these in its
 * constructor, and then append to one string the opening, the grid, the lines, the last point and
 * the legend. AllocationChart needs no dates and lays out rows of bars from GroupSlices instead.
 * The order of appending is the stacking order, as SVG paints later elements over earlier ones.
 * The dates vector must outlive its LinePlot, which only refers to it.
 */
#include "website/charts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "platform/http/reply.h"
#include "website/chart_style.h"
#include "website/format.h"

namespace website {
namespace {

using platform::http::AppendHtmlEscaped;
using platform::http::HtmlEscape;
using domain::returns::SeriesPoint;

using chart::kAccent;
using chart::kBorder;
using chart::kBorder2;
using chart::kFont;
using chart::kMuted;
using chart::kMuted2;
using chart::kPaper;
using chart::kSurface2;
using chart::kWidth;

// Value chart geometry, in viewBox units.
constexpr double kHeight = 300;
// Margins around the plot, which leaves 872 by 234 units: the left one holds the tick labels, the
// top one the two legend rows and the bottom one the dates.
constexpr double kLeft = 72, kRight = 16, kTop = 36, kBottom = 30;

std::string coord(double v) { return chart::Coord(v); }

std::string dateText(const platform::timetext::Time& t) {
  const auto w = t.Wall();
  return fmt::format("{:04}-{:02}-{:02}", w.year, w.month, w.day);
}

// A tick label short enough for the margin: 950, 1.5k, 20k, 1.2M.
std::string tickText(double v) {
  // The size without its sign picks the unit, so -1500 becomes "-1.5k" just as 1500 becomes
  // "1.5k".
  const double a = std::abs(v);
  auto trimmed = [](double x, std::string_view unit) {
    std::string s = fmtFixed(x, 1);
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s + std::string(unit);
  };
  if (a >= 1e9) return trimmed(v / 1e9, "B");
  if (a >= 1e6) return trimmed(v / 1e6, "M");
  if (a >= 1e3) return trimmed(v / 1e3, "k");
  return trimmed(v, "");
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double niceStep(double raw) {
  // Zero, a negative, NaN and infinity all give 1, so the caller always has a step it can divide
  // by.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double p = std::pow(10, std::floor(std::log10(raw)));
  // Leaves a factor from 1 up to 10, rounded up to the next round one: for 237.5, `p` is 100, the
  // factor 2.375 and the step 500.
  const double f = raw / p;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * p;
}

void svgOpen(std::string& out, std::string_view cls, double height, std::string_view title) {
  chart::SvgOpen(out, cls, height, title);
}

// One line of a line chart: its value at each of the chart's dates (a
// missing one breaks the line there) and how it is drawn.
struct PlotLine {
  std::string_view cls;
  std::string_view stroke;
  std::string_view style;  // attributes: the stroke's width, its dashes or joins
  std::vector<std::optional<double>> values;
};

// The scales of a line chart over dates, on a grid of round steps that
// holds every known value and `anchor`.
class LinePlot {
 public:
  // Needs at least one date, as it reads the first and the last. Starting both bounds at the
  // anchor is what keeps it in the chart, even when no line has a known value.
  LinePlot(std::span<const platform::timetext::Time> dates, std::span<const PlotLine> lines, double anchor)
      : dates_(dates), lo_(anchor), hi_(anchor) {
    for (const PlotLine& line : lines) {
      for (const auto& v : line.values) {
        if (!v) continue;
        lo_ = std::min(lo_, *v);
        hi_ = std::max(hi_, *v);
      }
    }
    // Aims at about four intervals. With an anchor of 0 and values up to 950 the raw step is
    // 237.5, the step 500 and the grid runs from 0 to 1000.
    step_ = niceStep((hi_ - lo_) / 4);
    lo_ = std::floor(lo_ / step_) * step_;
    // Keeps at least one step between the bounds, so Y never divides by zero: if every value
    // equals an anchor of 100, the grid runs from 100 to 101.
    hi_ = std::max(lo_ + step_, std::ceil(hi_ / step_) * step_);
    span_ = static_cast<double>(dates.back().Unix() - dates.front().Unix());
  }

  double X(const platform::timetext::Time& t) const {
    // A single date has no span to divide by, so it goes to the middle of the plot, at 508.
    if (span_ <= 0) return kLeft + plotW() / 2;
    return kLeft + plotW() * static_cast<double>(t.Unix() - dates_.front().Unix()) / span_;
  }
  // SVG counts y downwards, so the upper bound lands at 36 and the lower one at 270.
  double Y(double v) const { return kTop + plotH() * (hi_ - v) / (hi_ - lo_); }

  // The hairline grid with its ticks (the one at `base` darker), and the
  // dates at both ends and in the middle.
  void DrawFrame(std::string& out, double base = 0) const {
    // Repeated adding of the step collects rounding error; the half step of slack keeps the top
    // line from being lost to it.
    for (double v = lo_; v <= hi_ + step_ / 2; v += step_) {
      const double yy = Y(v);
      const bool atBase = std::abs(v - base) < step_ / 2;
      out += fmt::format(
          "<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" stroke=\"{}\" stroke-width=\"1\"/>",
          coord(kLeft), coord(yy), coord(kWidth - kRight), coord(yy), atBase ? kBorder : kSurface2);
      out += fmt::format(
          "<text class=\"tick\" x=\"{}\" y=\"{}\" text-anchor=\"end\" font-size=\"10\" "
          "fill=\"{}\">{}</text>",
          coord(kLeft - 8), coord(yy + 3.5), kMuted, HtmlEscape(tickText(atBase ? base : v)));
    }
    // Each entry is a date's index and its text anchor; the end labels are anchored inwards so
    // they do not run out over the edges of the plot.
    std::vector<std::pair<size_t, std::string_view>> at;
    if (dates_.size() == 1) {
      at = {{0, "middle"}};
    } else {
      at = {{0, "start"}, {dates_.size() - 1, "end"}};
      if (dates_.size() > 2) at.insert(at.begin() + 1, {dates_.size() / 2, "middle"});
    }
    for (const auto& [i, anchor] : at) {
      out += fmt::format(
          "<text class=\"date\" x=\"{}\" y=\"{}\" text-anchor=\"{}\" font-size=\"10\" "
          "fill=\"{}\">{}</text>",
          coord(X(dates_[i])), coord(kHeight - 10), anchor, kMuted, HtmlEscape(dateText(dates_[i])));
    }
  }

  // One polyline per run of known values.
  void DrawLine(std::string& out, const PlotLine& line) const {
    // Tells whether a points attribute is still unfinished. Known, known, missing, known gives two
    // polylines, the second with a single point.
    bool open = false;
    for (size_t i = 0; i < dates_.size() && i < line.values.size(); ++i) {
      const auto& v = line.values[i];
      if (!v) {
        if (open) out += "\"/>";
        open = false;
        continue;
      }
      if (!open) {
        out += fmt::format("<polyline class=\"{}\" fill=\"none\" stroke=\"{}\" {} points=\"", line.cls,
                           line.stroke, line.style);
      } else {
        out += ' ';
      }
      out += coord(X(dates_[i]));
      out += ',';
      out += coord(Y(*v));
      open = true;
    }
    if (open) out += "\"/>";
  }

 private:
  static double plotW() { return kWidth - kLeft - kRight; }
  static double plotH() { return kHeight - kTop - kBottom; }

  std::span<const platform::timetext::Time> dates_;
  double lo_, hi_, step_ = 1, span_ = 0;
};

// The legend of a line chart's solid line and its dashed one, in two rows
// at the left: a phone shows the chart's left part before it is scrolled,
// and both entries must be in it.
void legend(std::string& out, std::string_view solid, std::string_view dashed) {
  // The rows sit at 12 and 26, within the top margin of 36. The dash pattern repeats the one that
  // both charts give their dashed line, so change them together.
  out += fmt::format(
      "<line x1=\"{0}\" y1=\"12\" x2=\"{1}\" y2=\"12\" stroke=\"{2}\" stroke-width=\"2\"/>"
      "<text x=\"{3}\" y=\"15.5\" font-size=\"10\" fill=\"{4}\">{5}</text>"
      "<line x1=\"{0}\" y1=\"26\" x2=\"{1}\" y2=\"26\" stroke=\"{6}\" stroke-width=\"1.5\" "
      "stroke-dasharray=\"5 4\"/>"
      "<text x=\"{3}\" y=\"29.5\" font-size=\"10\" fill=\"{4}\">{7}</text>",
      coord(kLeft), coord(kLeft + 18), kAccent, coord(kLeft + 24), kMuted2, HtmlEscape(solid), kMuted,
      HtmlEscape(dashed));
}

}  // namespace

namespace chart {

std::string Coord(double v) { return fmtFixed(v, 1); }

// Leaves the svg element open; the chart appends its content and the closing tag. Only the title
// is escaped here, so `cls` has to be a literal.
void SvgOpen(std::string& out, std::string_view cls, double height, std::string_view title) {
  out += fmt::format(
      "<svg class=\"chart {}\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" "
      "role=\"img\" style=\"display:block;width:100%;height:auto\" font-family=\"{}\">",
      cls, Coord(kWidth), Coord(height), kFont);
  out += "<title>";
  AppendHtmlEscaped(out, title);
  out += "</title>";
  // The hairline frame is the page's (.chart-frame); the paper is drawn here.
  out += fmt::format("<rect width=\"{}\" height=\"{}\" fill=\"{}\"/>", Coord(kWidth), Coord(height),
                     kPaper);
}

}  // namespace chart

std::string NoTradesYet() { return "<p class=\"chart-empty\">no trades yet</p>"; }

std::string ValueChart(std::span<const SeriesPoint> points, std::string_view currency) {
  if (points.empty()) return NoTradesYet();
  std::vector<platform::timetext::Time> dates;
  // Net money is known at every point, so this line has no breaks; the value line breaks where a
  // value is missing.
  PlotLine net{"line-net", kMuted, "stroke-width=\"1.5\" stroke-dasharray=\"5 4\"", {}};
  PlotLine value{"line-value", kAccent, "stroke-width=\"2\" stroke-linejoin=\"round\"", {}};
  dates.reserve(points.size());
  net.values.reserve(points.size());
  value.values.reserve(points.size());
  for (const SeriesPoint& p : points) {
    dates.push_back(p.date);
    net.values.emplace_back(p.netInvested);
    value.values.push_back(p.value);
  }
  const PlotLine lines[] = {std::move(net), std::move(value)};
  const LinePlot plot(dates, lines, 0);

  std::string out;
  out.reserve(points.size() * 28 + 2048);
  const std::string title = fmt::format("Value and net money brought in ({}), {} to {}", currency,
                                        dateText(dates.front()), dateText(dates.back()));
  svgOpen(out, "chart-value", kHeight, title);
  plot.DrawFrame(out);
  // Net money brought in, dashed, under the value line.
  for (const PlotLine& line : lines) plot.DrawLine(out, line);
  // The latest point, marked and named.
  if (const SeriesPoint& p = points.back(); p.value) {
    out += fmt::format("<circle class=\"last\" cx=\"{}\" cy=\"{}\" r=\"3\" fill=\"{}\"><title>",
                       coord(plot.X(p.date)), coord(plot.Y(*p.value)), kAccent);
    AppendHtmlEscaped(out, fmt::format("{}: value {} {}, net brought in {} {}", dateText(p.date),
                                       fmtNum(*p.value), currency, fmtNum(p.netInvested), currency));
    out += "</title></circle>";
  }

  legend(out, "value (" + std::string(currency) + ")", "net money brought in");
  out += "</svg>";
  return out;
}

std::string IndexChart(std::span<const domain::BenchmarkPoint> points, std::string_view symbol) {
  if (points.empty()) return NoTradesYet();
  std::vector<platform::timetext::Time> dates;
  PlotLine benchmark{"line-benchmark", kMuted, "stroke-width=\"1.5\" stroke-dasharray=\"5 4\"", {}};
  PlotLine portfolio{"line-portfolio", kAccent, "stroke-width=\"2\" stroke-linejoin=\"round\"", {}};
  dates.reserve(points.size());
  for (const domain::BenchmarkPoint& p : points) {
    dates.push_back(p.date);
    benchmark.values.push_back(p.index);
    portfolio.values.push_back(p.portfolioIndex);
  }
  const PlotLine lines[] = {std::move(benchmark), std::move(portfolio)};
  // Both lines are indices from 100, so that level is the anchor here and the darker grid line
  // below.
  const LinePlot plot(dates, lines, 100);

  std::string out;
  out.reserve(points.size() * 28 + 2048);
  const std::string title = fmt::format("Portfolio (time-weighted) and {} as indices from 100, {} to {}", symbol,
                                        dateText(dates.front()), dateText(dates.back()));
  svgOpen(out, "chart-index", kHeight, title);
  plot.DrawFrame(out, 100);
  for (const PlotLine& line : lines) plot.DrawLine(out, line);
  const domain::BenchmarkPoint& last = points.back();
  auto indexText = [](const std::optional<double>& v) { return v ? fmtFixed(*v, 2) : std::string("unknown"); };
  if (last.portfolioIndex) {
    out += fmt::format("<circle class=\"last\" cx=\"{}\" cy=\"{}\" r=\"3\" fill=\"{}\"><title>",
                       coord(plot.X(last.date)), coord(plot.Y(*last.portfolioIndex)), kAccent);
    AppendHtmlEscaped(out, fmt::format("{}: portfolio {}, {} {}", dateText(last.date),
                                       indexText(last.portfolioIndex), symbol, indexText(last.index)));
    out += "</title></circle>";
  }
  legend(out, "portfolio (time-weighted)", std::string(symbol) + " (price)");
  out += "</svg>";
  return out;
}

std::vector<AllocationSlice> GroupSlices(std::vector<AllocationSlice> slices, size_t keep) {
  // Written as a negated test so that NaN goes too, along with zero and negative values; the sort
  // below needs comparable values.
  std::erase_if(slices, [](const AllocationSlice& s) { return !(s.value > 0); });
  std::sort(slices.begin(), slices.end(), [](const AllocationSlice& a, const AllocationSlice& b) {
    return a.value != b.value ? a.value > b.value : a.label < b.label;
  });
  // The rest is summed into one slice that stays last even if it is the largest: with `keep` 2,
  // values 5, 3, 2 and 1 become 5, 3 and 3.
  if (slices.size() > keep) {
    AllocationSlice other{"other", 0, true};
    for (size_t i = keep; i < slices.size(); ++i) other.value += slices[i].value;
    slices.resize(keep);
    slices.push_back(std::move(other));
  }
  return slices;
}

std::string AllocationChart(std::vector<AllocationSlice> slices, std::string_view currency,
                            std::span<const std::string> notValued) {
  const std::vector<AllocationSlice> bars = GroupSlices(std::move(slices));
  std::string note;
  if (!notValued.empty()) {
    note = "not valued (no price or rate): ";
    for (size_t i = 0; i < notValued.size(); ++i) {
      if (i) note += ", ";
      note += notValued[i];
    }
  }
  // Past this point there is at least one bar with a value above zero, so neither division below
  // can be by zero.
  if (bars.empty()) {
    std::string out = "<p class=\"chart-empty\">no open positions</p>";
    if (!note.empty()) out += "<p class=\"chart-note\">" + HtmlEscape(note) + "</p>";
    return out;
  }
  double total = 0, largest = 0;
  for (const auto& b : bars) {
    total += b.value;
    largest = std::max(largest, b.value);
  }

  constexpr double kRow = 26, kHead = 14, kLabelW = 130, kBarLeft = 140, kBarW = 600;
  // Three bars give 14 + 78 + 10 = 102 units, and a note adds 20 more for its line.
  const double height = kHead + kRow * static_cast<double>(bars.size()) + (note.empty() ? 10 : 30);
  std::string out;
  out.reserve(bars.size() * 600 + 1024);
  svgOpen(out, "chart-allocation", height,
          fmt::format("Allocation by market value ({})", currency));
  for (size_t i = 0; i < bars.size(); ++i) {
    const AllocationSlice& b = bars[i];
    // A share of what is drawn: positions without a value or with a negative one are not in the
    // total.
    const double share = b.value / total * 100;
    const double top = kHead + kRow * static_cast<double>(i);
    const bool other = b.grouped;
    out += "<g class=\"slice\" data-label=\"";
    AppendHtmlEscaped(out, b.label);
    out += fmt::format("\" data-share=\"{}\"><title>", fmtFixed(share, 2));
    AppendHtmlEscaped(out, fmt::format("{}: {} {} ({}%)", b.label, fmtNum(b.value), currency,
                                       fmtFixed(share, 1)));
    out += "</title>";
    out += fmt::format(
        "<text x=\"{}\" y=\"{}\" text-anchor=\"end\" font-size=\"11\" font-weight=\"{}\" "
        "fill=\"{}\">",
        coord(kLabelW), coord(top + 11), other ? "400" : "700", other ? kMuted : "#000000");
    AppendHtmlEscaped(out, b.label);
    out += "</text>";
    // Track and bar are both centred on top + 9. The largest slice fills all 600 units and one
    // half its size 300, so the length compares slices while the text gives the share of the
    // total.
    out += fmt::format(
        "<rect x=\"{0}\" y=\"{1}\" width=\"{2}\" height=\"2\" fill=\"{3}\"/>"
        "<rect class=\"bar\" x=\"{0}\" y=\"{4}\" width=\"{5}\" height=\"8\" fill=\"{6}\"/>",
        coord(kBarLeft), coord(top + 8), coord(kBarW), kBorder2, coord(top + 5),
        coord(kBarW * b.value / largest), other ? kBorder2 : kAccent);
    out += fmt::format(
        "<text x=\"{}\" y=\"{}\" font-size=\"10\" fill=\"{}\">{}% \u00B7 {} {}</text></g>",
        coord(kBarLeft + kBarW + 12), coord(top + 11), kMuted2, fmtFixed(share, 1),
        fmtNum(b.value), HtmlEscape(currency));
  }
  // The note goes in the strip that the height above left free for it.
  if (!note.empty()) {
    out += fmt::format("<text class=\"note\" x=\"{}\" y=\"{}\" font-size=\"10\" fill=\"{}\">",
                       coord(kBarLeft), coord(height - 12), kMuted);
    AppendHtmlEscaped(out, note);
    out += "</text>";
  }
  out += "</svg>";
  return out;
}

}  // namespace website
