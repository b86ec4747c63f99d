/*
 * Renders the portfolio valuation as an HTML fragment: cards with totals, lines naming missing or
 * stale prices, and a table of open positions. The handler reads the account filter, loads the
 * valuation and builds one string, which the small helpers fill piece by piece and which is
 * written at the end. Values that are not known appear as a dash instead of a zero. Staleness is
 * judged against the valuation's own date in both the warning line and the table, so the two
 * agree.
 */
#include "website/valuation_fragment.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/freshness.h"
#include "platform/http/reply.h"
#include "platform/timetext/stored.h"
#include "service/service.h"
#include "service/valuation_query.h"
#include "service/valuation_settings.h"
#include "website/account_filter.h"
#include "website/format.h"

namespace website {
namespace {

using platform::http::HtmlEscape;
using platform::http::Request;
using platform::http::Response;

const std::string_view kDash = "\xE2\x80\x94";  // U+2014

std::string num(const std::optional<double>& v) { return v ? fmtNum(*v) : std::string(kDash); }

// Gains are coloured by sign, like the dashboard's buy and sell marks.
std::string_view gainClass(double v) {
  // Zero gets no class, and neither does NaN, since both comparisons are false for it.
  if (v > 0) return "gain-up";
  if (v < 0) return "gain-down";
  return "";
}
std::string classAttribute(std::string_view c) {
  return c.empty() ? std::string() : " class=\"" + std::string(c) + "\"";
}
// The same as an extra class after another one.
std::string signClass(double v) {
  // The leading space lets the result be put straight behind "card-value" or "card-note"; for zero
  // nothing is added.
  const std::string_view c = gainClass(v);
  return c.empty() ? std::string() : " " + std::string(c);
}

// Puts its arguments into the markup as they are, so callers must pass text that is already
// escaped. The sign class colours both the value and the note, and an empty note leaves out its
// whole line.
std::string card(std::string_view label, const std::string& value, std::string_view sign,
                 std::string_view note) {
  std::string out = fmt::format(
      "        <div class=\"valuation-card\">\n"
      "            <p class=\"card-label\">{}</p>\n"
      "            <p class=\"card-value{}\">{}</p>\n",
      label, sign, value);
  if (!note.empty()) out += fmt::format("            <p class=\"card-note{}\">{}</p>\n", sign, note);
  out += "        </div>\n";
  return out;
}

// Returns an empty string when nothing is missing, so the caller can append it unconditionally.
// With both kinds missing, the two parts are joined by a middle dot on one line.
std::string missingLine(const domain::Valuation& v) {
  std::vector<std::string> parts;
  const auto list = [](const std::vector<std::string>& names) {
    std::string out;
    // The separator goes before every name but the first: A, B and C give "A, B, C". Names are
    // escaped here, one by one.
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + HtmlEscape(n);
    return out;
  };
  if (!v.MissingPrices.empty()) parts.push_back("no price for " + list(v.MissingPrices));
  if (!v.MissingRates.empty()) {
    parts.push_back("no exchange rate for " + list(v.MissingRates) + " (left out of the totals)");
  }
  if (parts.empty()) return {};
  std::string text = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) text += " &nbsp;·&nbsp; " + parts[i];
  return "    <p class=\"valuation-missing\">missing: " + text + "</p>\n";
}

// Open positions whose price is older than the pages allow, named with
// their price dates.
std::string staleLine(const std::vector<const domain::ValuedPosition*>& open, const platform::timetext::Time& at) {
  std::string names;
  for (const auto* p : open) {
    // Without a price date there is no age to judge, so such a position is passed over.
    if (!p->PriceDate || !domain::IsStalePrice(*p->PriceDate, at)) continue;
    names += (names.empty() ? "" : ", ") + HtmlEscape(p->Symbol) + " (" +
             platform::timetext::FormatDate(*p->PriceDate) + ")";
  }
  if (names.empty()) return {};
  return fmt::format("    <p class=\"valuation-stale\">stale: price older than {} days for {}</p>\n",
                     domain::kStalePriceDays, names);
}

std::string positionRow(const domain::ValuedPosition& p, const platform::timetext::Time& at) {
  // The 0 stands in only for the bar's width; the text beside it checks p.Weight itself and shows
  // a dash when it is unknown.
  const double weight = p.Weight.value_or(0);
  const std::string priceDate =
      p.PriceDate ? platform::timetext::FormatDate(*p.PriceDate) : std::string(kDash);
  const bool stale = p.PriceDate && domain::IsStalePrice(*p.PriceDate, at);
  // Only the opening tag of the cell; the row template below adds the date and closes it.
  const std::string dateCell =
      stale ? fmt::format("<td class=\"price-stale\" title=\"stale: older than {} days\">", domain::kStalePriceDays)
            : std::string("<td style=\"color:var(--muted)\">");
  // The weight's text keeps its real value while the bar is held to 0 to 100: a weight of 130.4
  // reads "130.4%" over a full bar, and a negative one, as a short position may have, draws an
  // empty bar.
  return fmt::format(
      "<tr>\n"
      "                <td><span class=\"ticker\">{}</span></td>\n"
      "                <td>{}</td>\n"
      "                <td>{} <span class=\"currency-badge\">{}</span></td>\n"
      "                {}{}</td>\n"
      "                <td>{}</td>\n"
      "                <td{}>{}</td>\n"
      "                <td><div class=\"weight-cell\">{}\n"
      "                    <div class=\"weight-bar-track\">\n"
      "                        <div class=\"weight-bar-fill\" style=\"width:{}%\"></div>\n"
      "                    </div>\n"
      "                </div></td>\n"
      "            </tr>",
      HtmlEscape(p.Symbol),
      // A short position says so beside its count.
      fmtShares(p.Shares) + (p.Shares.Sign() < 0 ? " <span class=\"short-mark\">short</span>" : ""), num(p.Price), HtmlEscape(p.CurrencyCode), dateCell, priceDate,
      num(p.MarketValueBase), classAttribute(gainClass(p.UnrealizedGainBase.value_or(0))), num(p.UnrealizedGainBase),
      p.Weight ? fmtFixed(weight, 1) + "%" : std::string(kDash), fmtFixed(std::clamp(weight, 0.0, 100.0), 0));
}

}  // namespace

// The lambda owns a share of the service, so the service lives at least as long as the handler.
platform::http::Handler ValuationFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request& r, Response& w) {
    w.headers.Set("Content-Type", "text/plain; charset=utf-8");
    const auto accounts = ReadAccountFilter(*svc, r, w);
    // Without a usable filter the request ends here, before any valuation is loaded.
    if (!accounts) return;
    const auto& settings = service::GetValuationSettings();
    auto v = service::LoadValuation(*svc, settings.baseCurrency, settings.method,
                                    platform::timetext::Time::Now(), service::ValuationParts::Positions, *accounts);
    if (!v) {
      // The error text is escaped because it becomes part of the markup.
      w.Write("<p class=\"section-label\">load failed: " + HtmlEscape(v.error().text) + "</p>");
      return;
    }
    const domain::ValuationTotals& t = v->Totals;
    const std::string base = HtmlEscape(v->BaseCurrency);
    // Counts closed positions too: a portfolio that has sold everything still shows its totals,
    // while one without positions shows dashes.
    const bool any = !v->Positions.empty();
    const auto total = [&](double x) { return any ? fmtNum(x) : std::string(kDash); };
    std::string percent;
    // A cost basis of zero would mean dividing by zero, so the percentage stays empty and `card`
    // drops its note. With a cost of 1200 and a gain of 150 it is "+12.50%"; a loss brings its own
    // minus sign.
    if (any && t.CostBasis > 0) {
      const double pct = t.UnrealizedGain / t.CostBasis * 100;
      percent = (pct > 0 ? "+" : "") + fmtFixed(pct, 2) + "%";
    }
    std::string body = "<div class=\"valuation-cards\">\n";
    body += card("Market Value · " + base, total(t.MarketValue), "", "");
    body += card("Unrealized Gain", total(t.UnrealizedGain), signClass(t.UnrealizedGain), percent);
    body += card("Realized Gain", total(t.RealizedGain), signClass(t.RealizedGain), "");
    body += card("Dividends", total(t.Dividends), "", "");
    body += "    </div>\n";
    body += missingLine(*v);

    // Pointers into v->Positions, which must not change while they are in use. Sorting them leaves
    // the valuation itself in its order.
    std::vector<const domain::ValuedPosition*> open;
    for (const auto& p : v->Positions) {
      // Tests for non-zero, not for positive, so short positions are listed as well.
      if (p.Shares.Sign() != 0) open.push_back(&p);
    }
    // Called before the sort, so the stale names keep the valuation's order and not that of the
    // table.
    body += staleLine(open, v->Date);
    // By market value, largest first; unknown values last, then by symbol.
    std::stable_sort(open.begin(), open.end(), [](const auto* a, const auto* b) {
      if (a->MarketValueBase.has_value() != b->MarketValueBase.has_value()) return a->MarketValueBase.has_value();
      // Two unknown values compare as equal and the stable sort keeps their earlier order. Values
      // of 500, unknown and -200 come out as 500, -200, unknown.
      return a->MarketValueBase.value_or(0) > b->MarketValueBase.value_or(0);
    });
    // {0} puts the base currency into two headings. The seven columns must match the cells in
    // positionRow and the colspan below.
    body += fmt::format(
        "    <div class=\"table-wrap\">\n"
        "        <table class=\"valuation-table\">\n"
        "            <thead>\n"
        "                <tr>\n"
        "                    <th>Symbol</th>\n"
        "                    <th>Shares</th>\n"
        "                    <th>Price</th>\n"
        "                    <th>Price Date</th>\n"
        "                    <th>Market Value · {0}</th>\n"
        "                    <th>Unrealized · {0}</th>\n"
        "                    <th>Weight</th>\n"
        "                </tr>\n"
        "            </thead>\n"
        "            <tbody>\n",
        base);
    if (open.empty()) {
      body += "<tr class=\"state-row\"><td colspan=\"7\">no open positions</td></tr>";
    }
    for (const auto* p : open) body += positionRow(*p, v->Date);
    body += "\n            </tbody>\n        </table>\n    </div>";
    w.Write(body);
  };
}

}  // namespace website
