#include "website/fragments.h"

#include <fmt/format.h>

#include <set>
#include <string_view>
#include <utility>

#include "platform/http/reply.h"
#include "service/service.h"
#include "website/format.h"

namespace website {

const std::map<model::TradeProduct, std::string> productLabels = {
    {model::StockTrade, "Stock"},
    {model::OptionCallTrade, "Call Option"},
    {model::OptionPutTrade, "Put Option"},
    {model::CurrencyTrade, "Currency"},
    {model::BondTrade, "Bond"},
};

namespace {

using platform::http::Handler;
using platform::http::HtmlEscape;
using platform::http::Request;
using platform::http::Response;

const std::string_view kDash = "\xE2\x80\x94";  // U+2014

// What content sniffing would pick for these bodies, set explicitly so the
// reply does not depend on the server's detection.
void plainText(Response& w) { w.headers.Set("Content-Type", "text/plain; charset=utf-8"); }

std::string failedRow(int colspan, std::string_view error) {
  return fmt::format("<tr class=\"state-row\"><td colspan=\"{}\">load failed: {}</td></tr>", colspan,
                     HtmlEscape(error));
}

std::string positionRow(const model::Position& p, double weight) {
  return fmt::format(
      "<tr>\n"
      "                <td><span class=\"ticker\">{}</span></td>\n"
      "                <td><span class=\"currency-badge\">{}</span></td>\n"
      "                <td>{}</td>\n"
      "                <td>{}</td>\n"
      "                <td><div class=\"weight-cell\">{}%\n"
      "                    <div class=\"weight-bar-track\">\n"
      "                        <div class=\"weight-bar-fill\" style=\"width:{}%\"></div>\n"
      "                    </div>\n"
      "                </div></td>\n"
      "            </tr>",
      HtmlEscape(p.Symbol), HtmlEscape(p.CurrencyCode), HtmlEscape(fmtInt(p.Shares)),
      HtmlEscape(fmtNum(p.CostBasis)), HtmlEscape(fmtFixed(weight, 1)),
      HtmlEscape(fmtFixed(weight, 0)));
}

std::string companyRow(const model::Company& c) {
  const double marketCap = static_cast<double>(c.SharesOutstanding) * c.Price;
  return fmt::format(
      "<tr>\n"
      "\t\t\t<td><span class=\"ticker\">{}</span></td>\n"
      "\t\t\t<td>{}</td>\n"
      "\t\t\t<td>{}</td>\n"
      "\t\t\t<td>{}</td>\n"
      "\t\t\t<td>{}</td>\n"
      "\t\t\t</tr>",
      HtmlEscape(c.Symbol), HtmlEscape(c.CurrencyCode), HtmlEscape(fmtFixed(c.Price, 2)),
      HtmlEscape(fmtInt(c.SharesOutstanding)), HtmlEscape(fmtFixed(marketCap, 2)));
}

std::string tradeRow(const model::Trade& t) {
  const auto label = productLabels.find(t.Product);
  const std::string_view product =
      label == productLabels.end() ? std::string_view() : std::string_view(label->second);
  const auto wall = t.Date.Wall();
  const std::string date = fmt::format("{:04}-{:02}-{:02}", wall.year, wall.month, wall.day);
  const bool buy = t.Type == model::BuyType;
  return fmt::format(
      "<tr>\n"
      "                <td><span class=\"trade-ticker\">{}</span></td>\n"
      "                <td>{}</td>\n"
      "                <td>{}</td>\n"
      "                <td>{}</td>\n"
      "                <td class=\"{}\">{}</td>\n"
      "                <td>{}</td>\n"
      "                <td>{}</td>\n"
      "            </tr>",
      HtmlEscape(t.Symbol), HtmlEscape(product), HtmlEscape(t.CurrencyCode), HtmlEscape(date),
      buy ? "dir-buy" : "dir-sell", buy ? "BUY" : "SELL",
      HtmlEscape(fmtNum(static_cast<double>(t.Shares))), HtmlEscape(fmtNum(t.Price)));
}

}  // namespace

Handler HealthFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request&, Response& w) {
    const service::HealthReport report = svc->CheckHealth();
    plainText(w);
    std::string dotClass = "ok";
    std::string statusText = "backend ok";
    if (report.status != "ok") {
      dotClass = "error";
      statusText = "backend " + report.status;
      w.WriteHeader(503);
    }
    std::string dbText = "db " + report.database.status;
    if (!report.database.latency.empty()) dbText += " \u00B7 " + report.database.latency;
    w.Write(fmt::format(
        "\n"
        "            <span class=\"status-dot {}\"></span>\n"
        "            <span>{}</span>\n"
        "            <span class=\"status-sep\">\u00B7</span>\n"
        "            <span style=\"color:var(--muted)\">up {}</span>\n"
        "            <span class=\"status-sep\">\u00B7</span>\n"
        "            <span style=\"color:var(--muted)\">{}</span>\n"
        "            <span class=\"status-spacer\"></span>\n"
        "            <button class=\"refresh-btn\"\n"
        "                hx-get=\"/health/fragment\"\n"
        "                hx-target=\"closest .status-bar\"\n"
        "                hx-swap=\"innerHTML\">\u21BA refresh</button>\n"
        "        ",
        HtmlEscape(dotClass), HtmlEscape(statusText), HtmlEscape(report.uptime),
        HtmlEscape(dbText)));
  };
}

Handler PositionsFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request&, Response& w) {
    plainText(w);
    const auto positions = svc->GetPositions();
    if (!positions) {
      w.Write(failedRow(5, positions.error().text));
      return;
    }
    if (positions->empty()) {
      w.Write("<tr class=\"state-row\"><td colspan=\"5\">no positions</td></tr>");
      return;
    }
    // Weights are shares of this reply's total, not the stored weights.
    double total = 0;
    for (const auto& p : *positions) total += p.CostBasis;
    std::string body;
    for (const auto& p : *positions) {
      const double weight = total > 0 ? p.CostBasis / total * 100 : 0;
      body += positionRow(p, weight);
    }
    w.Write(body);
  };
}

Handler CompanyFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request&, Response& w) {
    plainText(w);
    const auto companies = svc->GetAllCompanies();
    if (!companies) {
      w.Write(failedRow(5, companies.error().text));
      return;
    }
    if (companies->empty()) {
      // The dashboard shows the positions wording here too.
      w.Write("<tr class=\"state-row\"><td colspan=\"5\">no positions</td></tr>");
      return;
    }
    std::string body;
    for (const auto& c : *companies) body += companyRow(c);
    w.Write(body);
  };
}

Handler SummaryFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request&, Response& w) {
    plainText(w);
    // A list that cannot be read leaves its cards at "—" while the other
    // list's cards still show their figures; the reply stays 200 like the
    // table fragments.
    std::string positionCount(kDash), shareTotal(kDash), tradeCount(kDash), currencyCount(kDash);
    if (const auto positions = svc->GetPositions()) {
      int64_t shares = 0;
      bool overflow = false;
      std::set<std::string_view> codes;
      for (const auto& p : *positions) {
        overflow = overflow || __builtin_add_overflow(shares, p.Shares, &shares);
        codes.insert(p.CurrencyCode);
      }
      positionCount = fmtInt(static_cast<int64_t>(positions->size()));
      // A sum beyond 64 bits has no true figure to show.
      if (!overflow) shareTotal = fmtInt(shares);
      currencyCount = fmtInt(static_cast<int64_t>(codes.size()));
    }
    if (const auto trades = svc->GetTrades()) {
      tradeCount = fmtInt(static_cast<int64_t>(trades->size()));
    }
    // The dashboard swaps its whole block for this one, so the load trigger
    // is not repeated here and the values lose their placeholder look.
    std::string body = "<div class=\"cards\">\n";
    const std::pair<std::string_view, const std::string&> cards[] = {
        {"Positions", positionCount},
        {"Total Shares", shareTotal},
        {"Total Trades", tradeCount},
        {"Currencies", currencyCount},
    };
    for (const auto& [label, value] : cards) {
      body += fmt::format(
          "        <div class=\"card\">\n"
          "            <p class=\"card-label\">{}</p>\n"
          "            <p class=\"card-value\">{}</p>\n"
          "        </div>\n",
          HtmlEscape(label), HtmlEscape(value));
    }
    body += "    </div>";
    w.Write(body);
  };
}

Handler TradeFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request&, Response& w) {
    plainText(w);
    const auto trades = svc->GetTrades();
    if (!trades) {
      w.Write(failedRow(7, trades.error().text));
      return;
    }
    if (trades->empty()) {
      w.Write("<tr class=\"state-row\"><td colspan=\"7\">no trades</td></tr>");
      return;
    }
    std::string body;
    for (const auto& t : *trades) body += tradeRow(t);
    w.Write(body);
  };
}

Handler TradeCount(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request&, Response& w) {
    plainText(w);
    const auto trades = svc->GetTrades();
    if (!trades) {
      w.Write(kDash);
    } else if (trades->size() == 1) {
      w.Write("1 trade");
    } else {
      w.Write(fmt::format("{} trades", trades->size()));
    }
  };
}

}  // namespace website
