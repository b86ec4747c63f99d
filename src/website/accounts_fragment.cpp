/*
 * Renders the accounts section as an HTML fragment. The handler settles the account filter first,
 * then loads a valuation with the process-wide settings, and builds cards and table from that one
 * result, so both agree on time and currency. The small helpers above it turn single figures and
 * accounts into markup; escaping is split between them and the handler, so check who does it
 * before passing new text.
 */
#include "website/accounts_fragment.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/reply.h"
#include "platform/timetext/time.h"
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

// Keeps an unknown figure apart from a real zero: the first gives the dash, the second a formatted
// 0.
std::string num(const std::optional<double>& v) { return v ? fmtNum(*v) : std::string(kDash); }

// Inserts both arguments as they are, so a caller escapes stored text first, as the handler does
// with the base currency.
std::string card(std::string_view label, const std::string& value) {
  return fmt::format(
      "        <div class=\"valuation-card\">\n"
      "            <p class=\"card-label\">{}</p>\n"
      "            <p class=\"card-value\">{}</p>\n"
      "        </div>\n",
      label, value);
}

std::string accountRow(const domain::AccountValue& a) {
  std::string cash;
  // Balances are joined by a space, each amount followed by its escaped code as a badge.
  for (const auto& [code, amount] : a.Cash) {
    cash += (cash.empty() ? "" : " ") + fmtNum(amount) + " <span class=\"currency-badge\">" + HtmlEscape(code) +
            "</span>";
  }
  // An account that does not track cash shows this text whatever its balances say.
  if (!a.TracksCash) cash = "<span style=\"color:var(--muted)\">not tracked</span>";
  // No balances in a tracking account means zero, which an empty cell would not tell.
  if (a.TracksCash && cash.empty()) cash = fmtNum(0);
  return fmt::format(
      "<tr>\n"
      "                <td><span class=\"ticker\">{}</span> <span class=\"currency-badge\">{}</span></td>\n"
      "                <td>{}</td>\n"
      "                <td>{}</td>\n"
      "                <td>{}</td>\n"
      "                <td>{}</td>\n"
      "            </tr>",
      HtmlEscape(a.Name), HtmlEscape(a.CurrencyCode), cash, num(a.CashBase), fmtNum(a.MarketValueBase),
      num(a.NetWorthBase));
}

}  // namespace

platform::http::Handler AccountsFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request& r, Response& w) {
    w.headers.Set("Content-Type", "text/plain; charset=utf-8");
    const auto names = ReadAccountFilter(*svc, r, w);
    // The filter has already written its 400 answer here.
    if (!names) return;
    const auto& settings = service::GetValuationSettings();
    auto v = service::LoadValuation(*svc, settings.baseCurrency, settings.method, platform::timetext::Time::Now(),
                                    service::ValuationParts::Positions, *names);
    if (!v) {
      w.Write("<p class=\"section-label\">load failed: " + HtmlEscape(v.error().text) + "</p>");
      return;
    }
    const domain::ValuationTotals& t = v->Totals;
    // Escaped once here because card and the headings below insert it raw.
    const std::string base = HtmlEscape(v->BaseCurrency);
    std::string body = "<div class=\"valuation-cards\">\n";
    body += card("Net Worth · " + base, num(t.NetWorth));
    body += card("Cash", num(t.Cash));
    body += card("Market Value", fmtNum(t.MarketValue));
    body += card("Interest − Costs", fmtNum(t.Interest - t.AccountCosts));
    body += "    </div>\n";
    body +=
        "    <div class=\"table-wrap\">\n"
        "        <table class=\"accounts-table\">\n"
        "            <thead>\n"
        "                <tr>\n"
        "                    <th>Account</th>\n"
        "                    <th>Cash</th>\n"
        "                    <th>Cash · " + base + "</th>\n"
        "                    <th>Market Value · " + base + "</th>\n"
        "                    <th>Net Worth · " + base + "</th>\n"
        "                </tr>\n"
        "            </thead>\n"
        "            <tbody>\n"
        "            ";
    // The colspan has to match the five headings above.
    if (v->Accounts.empty()) body += "<tr class=\"state-row\"><td colspan=\"5\">no accounts</td></tr>";
    for (const auto& a : v->Accounts) body += accountRow(a);
    body +=
        "\n            </tbody>\n"
        "        </table>\n"
        "    </div>\n";
    w.Write(body);
  };
}

}  // namespace website
