#include "website/fragments.h"

#include <fmt/format.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/http/reply.h"
#include "service/account_trades.h"
#include "service/service.h"
#include "service/splits.h"
#include "website/account_filter.h"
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
using platform::http::AppendHtmlEscaped;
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

// The rows are written straight into the reply body: a list of hundreds
// of rows is built without a temporary string per row or per cell.
void appendPositionRow(std::string& out, const model::Position& p, double weight) {
  out += "<tr>\n                <td><span class=\"ticker\">";
  AppendHtmlEscaped(out, p.Symbol);
  out += "</span></td>\n                <td><span class=\"currency-badge\">";
  AppendHtmlEscaped(out, p.CurrencyCode);
  out += "</span></td>\n                <td>";
  out += fmtShares(p.Shares);
  out += "</td>\n                <td>";
  out += fmtNum(p.CostBasis);
  out += "</td>\n                <td><div class=\"weight-cell\">";
  out += fmtFixed(weight, 1);
  out += "%\n                    <div class=\"weight-bar-track\">\n"
         "                        <div class=\"weight-bar-fill\" style=\"width:";
  out += fmtFixed(weight, 0);
  out += "%\"></div>\n                    </div>\n                </div></td>\n            </tr>";
}

void appendCompanyRow(std::string& out, const model::Company& c) {
  const double marketCap = static_cast<double>(c.SharesOutstanding) * c.Price;
  out += "<tr>\n\t\t\t<td><span class=\"ticker\">";
  AppendHtmlEscaped(out, c.Symbol);
  out += "</span></td>\n\t\t\t<td>";
  AppendHtmlEscaped(out, c.CurrencyCode);
  out += "</td>\n\t\t\t<td>";
  out += fmtFixed(c.Price, 2);
  out += "</td>\n\t\t\t<td>";
  out += fmtInt(c.SharesOutstanding);
  out += "</td>\n\t\t\t<td>";
  out += fmtFixed(marketCap, 2);
  out += "</td>\n\t\t\t</tr>";
}

// A split among the trades: its ratio as old shares to new in the shares
// column, no currency and no price.
void appendSplitRow(std::string& out, const model::Split& s) {
  const auto wall = s.Date.Wall();
  out += "<tr class=\"split-row\">\n                <td><span class=\"trade-ticker\">";
  AppendHtmlEscaped(out, s.Symbol);
  out += "</span></td>\n                <td></td>\n                <td></td>\n                <td>";
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}", wall.year, wall.month, wall.day);
  fmt::format_to(std::back_inserter(out),
                 "</td>\n                <td class=\"dir-split\">SPLIT</td>\n                <td>{} → {}</td>\n"
                 "                <td>—</td>\n            </tr>",
                 s.From, s.To);
}

void appendTradeRow(std::string& out, const model::Trade& t) {
  const auto label = productLabels.find(t.Product);
  const bool buy = t.Type == model::BuyType;
  const auto wall = t.Date.Wall();
  out += "<tr>\n                <td><span class=\"trade-ticker\">";
  AppendHtmlEscaped(out, t.Symbol);
  out += "</span></td>\n                <td>";
  if (label != productLabels.end()) AppendHtmlEscaped(out, label->second);
  out += "</td>\n                <td>";
  AppendHtmlEscaped(out, t.CurrencyCode);
  out += "</td>\n                <td>";
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}", wall.year, wall.month, wall.day);
  out += buy ? "</td>\n                <td class=\"dir-buy\">BUY"
             : "</td>\n                <td class=\"dir-sell\">SELL";
  out += "</td>\n                <td>";
  out += fmtNum(t.Shares.ToDouble());
  out += "</td>\n                <td>";
  out += fmtNum(t.Price);
  out += "</td>\n            </tr>";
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

namespace {

// The rows from the stored positions, or the failure row.
struct PositionRows {
  std::string body;
  bool failed = false;
};

PositionRows renderPositions(const platform::Result<std::vector<model::Position>>& positions) {
  PositionRows out;
  if (!positions) {
    out.body = failedRow(5, positions.error().text);
    out.failed = true;
    return out;
  }
  if (positions->empty()) {
    out.body = "<tr class=\"state-row\"><td colspan=\"5\">no positions</td></tr>";
    return out;
  }
  // Weights are shares of this reply's total, not the stored weights.
  double total = 0;
  for (const auto& p : *positions) total += p.CostBasis;
  out.body.reserve(positions->size() * 450);
  for (const auto& p : *positions) {
    const double weight = total > 0 ? p.CostBasis / total * 100 : 0;
    appendPositionRow(out.body, p, weight);
  }
  return out;
}

// The last rows rendered and the data generation they were read at. The
// dashboard asks for the same rows again and again between writes, and
// rendering hundreds of them costs far more than asking the database
// whether anything was committed since.
class RenderedPositions {
 public:
  std::shared_ptr<const std::string> Get(uint64_t generation) const {
    std::lock_guard lock(mu_);
    return generation_ == generation ? body_ : nullptr;
  }
  void Put(uint64_t generation, std::string body) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    std::lock_guard lock(mu_);
    // A slower render of an older generation never replaces a newer one.
    if (body_ == nullptr || generation >= generation_) {
      generation_ = generation;
      body_ = std::move(shared);
    }
  }

 private:
  mutable std::mutex mu_;
  uint64_t generation_ = 0;
  std::shared_ptr<const std::string> body_;
};

// How many trades the chosen accounts hold, or all accounts.
platform::Result<size_t> tradeCountOf(const service::Service& svc, const std::vector<std::string>& accounts) {
  if (accounts.empty()) return svc.CountTrades();
  auto chosen = service::LoadAccountTrades(svc, accounts);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  return chosen->Trades.size();
}

}  // namespace

Handler PositionsFragment(std::shared_ptr<service::Service> svc) {
  auto rendered = std::make_shared<RenderedPositions>();
  return [svc = std::move(svc), rendered](const Request& r, Response& w) {
    plainText(w);
    const auto accounts = ReadAccountFilter(*svc, r, w);
    if (!accounts) return;
    // Some accounts' positions are folded afresh from their trades.
    if (!accounts->empty()) {
      auto chosen = service::LoadAccountTrades(*svc, *accounts);
      w.WriteHeader(200);
      w.body = renderPositions(chosen ? platform::Result<std::vector<model::Position>>(std::move(chosen->Positions))
                                      : std::unexpected(std::move(chosen.error())))
                   .body;
      return;
    }
    // Taken before the read, so a commit after it shows as a new generation.
    const auto generation = svc->DataGeneration();
    if (generation) {
      if (auto body = rendered->Get(*generation)) {
        w.Write(*body);
        return;
      }
    }
    PositionRows rows = renderPositions(svc->GetPositions());
    w.WriteHeader(200);
    if (generation && !rows.failed) {
      w.body = rows.body;
      rendered->Put(*generation, std::move(rows.body));
    } else {
      w.body = std::move(rows.body);
    }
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
    w.WriteHeader(200);
    w.body.reserve(companies->size() * 160);
    for (const auto& c : *companies) appendCompanyRow(w.body, c);
  };
}

Handler SummaryFragment(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request& r, Response& w) {
    plainText(w);
    const auto accounts = ReadAccountFilter(*svc, r, w);
    if (!accounts) return;
    platform::Result<std::vector<model::Position>> positionList;
    platform::Result<size_t> tradeTotal;
    if (accounts->empty()) {
      positionList = svc->GetPositions();
      tradeTotal = svc->CountTrades();
    } else if (auto chosen = service::LoadAccountTrades(*svc, *accounts)) {
      positionList = std::move(chosen->Positions);
      tradeTotal = chosen->Trades.size();
    } else {
      positionList = std::unexpected(chosen.error());
      tradeTotal = std::unexpected(std::move(chosen.error()));
    }
    // A list that cannot be read leaves its cards at "—" while the other
    // list's cards still show their figures; the reply stays 200 like the
    // table fragments.
    std::string positionCount(kDash), shareTotal(kDash), tradeCount(kDash), currencyCount(kDash);
    if (const auto& positions = positionList) {
      domain::Quantity shares;
      std::set<std::string_view> codes;
      for (const auto& p : *positions) {
        shares += p.Shares;
        codes.insert(p.CurrencyCode);
      }
      positionCount = fmtInt(static_cast<int64_t>(positions->size()));
      // A whole sum beyond 64 bits has no true figure to show.
      if (!shares.IsWhole() || shares.AsWhole()) shareTotal = fmtShares(shares);
      currencyCount = fmtInt(static_cast<int64_t>(codes.size()));
    }
    if (tradeTotal) tradeCount = fmtInt(static_cast<int64_t>(*tradeTotal));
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
  return [svc = std::move(svc)](const Request& r, Response& w) {
    plainText(w);
    const auto accounts = ReadAccountFilter(*svc, r, w);
    if (!accounts) return;
    platform::Result<std::vector<model::Trade>> trades;
    platform::Result<std::vector<model::Split>> splits;
    if (accounts->empty()) {
      trades = svc->GetTrades();
    } else if (auto chosen = service::LoadAccountTrades(*svc, *accounts)) {
      trades = std::move(chosen->Trades);
      splits = std::move(chosen->Splits);
    } else {
      trades = std::unexpected(std::move(chosen.error()));
    }
    if (!trades) {
      w.Write(failedRow(7, trades.error().text));
      return;
    }
    // The splits follow the trades, by date; a failed read leaves them out.
    if (accounts->empty()) splits = service::Splits(*svc, std::nullopt);
    if (trades->empty() && (!splits || splits->empty())) {
      w.Write("<tr class=\"state-row\"><td colspan=\"7\">no trades</td></tr>");
      return;
    }
    w.WriteHeader(200);
    w.body.reserve(trades->size() * 360);
    for (const auto& t : *trades) appendTradeRow(w.body, t);
    if (splits) {
      for (const auto& s : *splits) appendSplitRow(w.body, s);
    }
  };
}

Handler TradeCount(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const Request& r, Response& w) {
    plainText(w);
    const auto accounts = ReadAccountFilter(*svc, r, w);
    if (!accounts) return;
    const auto count = tradeCountOf(*svc, *accounts);
    if (!count) {
      w.Write(kDash);
    } else if (*count == 1) {
      w.Write("1 trade");
    } else {
      w.Write(fmt::format("{} trades", *count));
    }
  };
}

}  // namespace website
