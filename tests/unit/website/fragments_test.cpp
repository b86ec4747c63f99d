/*
 * Calls the dashboard's fragment handlers directly, without a server, and compares the HTML they
 * return with markup built here. A test fills a fresh database through the fixture's helpers, runs
 * a handler over the service, and compares the whole body, whitespace included. Besides ordinary
 * rows the cases cover empty tables, escaping, dropped tables and a corrupted file. Store failures
 * in the table and summary fragments still answer 200 and show up in the markup, while the health
 * fragment answers 503.
 */
#include "website/fragments.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "database/company.h"
#include "database/currency.h"
#include "database/pool.h"
#include "database/portfolio.h"
#include "database/migrate.h"
#include "database/schema.h"
#include "database/trades.h"
#include "model/company.h"
#include "model/trade.h"
#include "platform/http/message.h"
#include "service/service.h"
#include "temp_db.h"

namespace {

using platform::http::Handler;
using platform::http::Request;
using platform::http::Response;
using platform::timetext::Time;

const std::string kDash = "\xE2\x80\x94";  // U+2014

// The markup of one row of each kind, written out here from the dashboard's
// expectations rather than from the code under test.
std::string positionRow(const std::string& symbol, const std::string& code,
                        const std::string& shares, const std::string& cost,
                        const std::string& weight, const std::string& width) {
  // Texts go in as given, so callers pass symbols and codes already escaped. The weight comes
  // twice because the cell shows one decimal and the bar's width none: "25.0" and "25".
  return "<tr>\n"
         "                <td><span class=\"ticker\">" + symbol + "</span></td>\n"
         "                <td><span class=\"currency-badge\">" + code + "</span></td>\n"
         "                <td>" + shares + "</td>\n"
         "                <td>" + cost + "</td>\n"
         "                <td><div class=\"weight-cell\">" + weight + "%\n"
         "                    <div class=\"weight-bar-track\">\n"
         "                        <div class=\"weight-bar-fill\" style=\"width:" + width +
         "%\"></div>\n"
         "                    </div>\n"
         "                </div></td>\n"
         "            </tr>";
}

std::string companyRow(const std::string& symbol, const std::string& code,
                       const std::string& price, const std::string& shares,
                       const std::string& cap) {
  // Indented with tabs where the other rows use spaces; the comparison is exact, so the difference
  // matters.
  return "<tr>\n"
         "\t\t\t<td><span class=\"ticker\">" + symbol + "</span></td>\n"
         "\t\t\t<td>" + code + "</td>\n"
         "\t\t\t<td>" + price + "</td>\n"
         "\t\t\t<td>" + shares + "</td>\n"
         "\t\t\t<td>" + cap + "</td>\n"
         "\t\t\t</tr>";
}

std::string tradeRow(const std::string& symbol, const std::string& label,
                     const std::string& code, const std::string& date, const std::string& cls,
                     const std::string& dir, const std::string& shares,
                     const std::string& price) {
  // The direction has two arguments, the CSS class and the visible word, such as "dir-buy" and
  // "BUY".
  return "<tr>\n"
         "                <td><span class=\"trade-ticker\">" + symbol + "</span></td>\n"
         "                <td>" + label + "</td>\n"
         "                <td>" + code + "</td>\n"
         "                <td>" + date + "</td>\n"
         "                <td class=\"" + cls + "\">" + dir + "</td>\n"
         "                <td>" + shares + "</td>\n"
         "                <td>" + price + "</td>\n"
         "            </tr>";
}

// The inside of the status bar, without the bar itself: the button swaps the reply into the bar's
// innerHTML. That is why the text starts with a line break and ends in bare indentation.
std::string healthMarkup(const std::string& dot, const std::string& status,
                         const std::string& uptime, const std::string& db) {
  return "\n"
         "            <span class=\"status-dot " + dot + "\"></span>\n"
         "            <span>" + status + "</span>\n"
         "            <span class=\"status-sep\">\xC2\xB7</span>\n"
         "            <span style=\"color:var(--muted)\">up " + uptime + "</span>\n"
         "            <span class=\"status-sep\">\xC2\xB7</span>\n"
         "            <span style=\"color:var(--muted)\">" + db + "</span>\n"
         "            <span class=\"status-spacer\"></span>\n"
         "            <button class=\"refresh-btn\"\n"
         "                hx-get=\"/health/fragment\"\n"
         "                hx-target=\"closest .status-bar\"\n"
         "                hx-swap=\"innerHTML\">\xE2\x86\xBA refresh</button>\n"
         "        ";
}

std::string summaryMarkup(const std::string& positions, const std::string& shares,
                          const std::string& trades, const std::string& currencies) {
  // Each card ends with a line break, so the four can simply be joined and followed by the closing
  // tag.
  auto card = [](const std::string& label, const std::string& value) {
    return "        <div class=\"card\">\n"
           "            <p class=\"card-label\">" + label + "</p>\n"
           "            <p class=\"card-value\">" + value + "</p>\n"
           "        </div>\n";
  };
  return "<div class=\"cards\">\n" + card("Positions", positions) +
         card("Total Shares", shares) + card("Total Trades", trades) +
         card("Currencies", currencies) + "    </div>";
}

// A fresh database file with the schema and its migrations, as the server
// opens it, and a service over it.
class FragmentsTest : public dbtest::TempDB {
 protected:
  // The base goes first because it provides the database. The schema must be in place before a
  // handler queries it, and if migration fails the assertion keeps the test body from running.
  void SetUp() override {
    TempDB::SetUp();
    ASSERT_TRUE(database::Migrate(db()).has_value());
    svc_ = service::New(db_);
  }

  // Undoes SetUp in reverse: the fixture lets go of its service, which was given the database,
  // before the base cleans up.
  void TearDown() override {
    svc_.reset();
    TempDB::TearDown();
  }

  int64_t currency(const std::string& code) {
    auto id = database::InsertCurrency(*db_, {code, code + " name"});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return an id. After a failure the id is 0. The error text is read only when the check fails.
    EXPECT_TRUE(id.has_value()) << id.error().text;
    return id.value_or(0);
  }

  void company(const std::string& symbol, int64_t shares, double price, const std::string& code) {
    auto id = database::AddCompany(*db_, {symbol, shares, price, 0, code});
    // A failed ASSERT leaves just this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(id.has_value()) << id.error().text;
  }

  // Stores the positions; each symbol gets a company in its currency first.
  void positions(const std::vector<model::Position>& list) {
    // The share count and price are fillers that the position fragments do not show. The tests
    // insert the currency codes before they call this.
    for (const auto& p : list) company(p.Symbol, 1000, 1, p.CurrencyCode);
    auto done = database::UpdatePositions(*db_, list);
    ASSERT_TRUE(done.has_value()) << done.error().text;
  }

  // Unlike a position, a trade is stored here without adding a company or currency first; the
  // trade tests rely on that.
  void trade(const model::Trade& t) {
    auto done = database::InsertTrade(*db_, t);
    ASSERT_TRUE(done.has_value()) << done.error().text;
  }

  // Hands the handler a minimal request, with no routing involved. The path is "/" whichever
  // fragment is called, so the tests cannot notice a handler that depends on its path.
  static Response call(const Handler& h, const std::string& method = "GET") {
    Request r;
    r.method = method;
    r.target = r.path = r.rawPath = "/";
    Response w;
    h(r, w);
    return w;
  }

  // Calls the handler and checks what every fragment reply shares.
  static std::string body(const Handler& h, int wantStatus = 200) {
    Response w = call(h);
    // A wrong status is recorded but the body is still returned, so the caller's comparison shows
    // what came back.
    EXPECT_EQ(w.status, wantStatus);
    EXPECT_EQ(w.headers.Get("Content-Type").value_or(""), "text/plain; charset=utf-8");
    return w.body;
  }

  std::shared_ptr<service::Service> svc_;
};

TEST_F(FragmentsTest, PositionRows) {
  struct Case {
    const char* name;
    std::vector<model::Position> stored;
    std::string want;
  };
  // The last two numbers of a position are its cost basis and its shares. A weight is the cost
  // basis over the sum of all of them: 1 and 3 give 1/4 and 3/4. With -1 and 3 the sum is 2, so
  // the weights are -50% and 150%, neither of them clamped. A sum of zero gives 0.0 where a plain
  // division would give NaN.
  const std::vector<Case> cases = {
      {"none", {}, "<tr class=\"state-row\"><td colspan=\"5\">no positions</td></tr>"},
      {"one", {{0, "ACME", "USD", 0, 0, 1250.5, 10}},
       positionRow("ACME", "USD", "10", "1250.50", "100.0", "100")},
      {"weights from this reply's cost bases",
       {{0, "AAA", "USD", 0, 0, 1, 4}, {0, "BBB", "EUR", 0, 0, 3, -2}},
       positionRow("AAA", "USD", "4", "1.00", "25.0", "25") +
           positionRow("BBB", "EUR", "-2", "3.00", "75.0", "75")},
      {"zero total", {{0, "ZERO", "USD", 0, 0, 0, 5}},
       positionRow("ZERO", "USD", "5", kDash, "0.0", "0")},
      {"negative cost basis enters the sum",
       {{0, "NEG", "USD", 0, 0, -1, 1}, {0, "POS", "USD", 0, 0, 3, 1}},
       positionRow("NEG", "USD", "1", "-1.00", "-50.0", "-50") +
           positionRow("POS", "USD", "1", "3.00", "150.0", "150")},
      {"escaped texts", {{0, "<A&B>", "U\"S'", 0, 0, 2, 1}},
       positionRow("&lt;A&amp;B&gt;", "U&#34;S&#39;", "1", "2.00", "100.0", "100")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so each starts by clearing it, with the rows that refer to
    // others deleted before the rows they refer to.
    exec("DELETE FROM position; DELETE FROM companies; DELETE FROM currencies;");
    // The odd code is there for the escaping case, whose position uses it.
    for (const char* code : {"USD", "EUR", "U\"S'"}) currency(code);
    positions(c.stored);
    EXPECT_EQ(body(website::PositionsFragment(svc_)), c.want);
  }
}

// Market cap is price times shares outstanding: 2.5 * 300 = 750.00. The empty table shows the same
// "no positions" row as the positions table.
TEST_F(FragmentsTest, CompanyRows) {
  struct Case {
    const char* name;
    std::vector<model::CompanyInput> stored;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"none", {}, "<tr class=\"state-row\"><td colspan=\"5\">no positions</td></tr>"},
      {"market cap", {{"ACME", 300, 2.5, 0, "USD"}},
       companyRow("ACME", "USD", "2.50", "300", "750.00")},
      // No dash here: a zero price is an ordinary figure in this table.
      {"zero price", {{"FREE", 0, 0, 0, "EUR"}}, companyRow("FREE", "EUR", "0.00", "0", "0.00")},
      {"two, escaped", {{"A<B", 1, 1.005, 0, "USD"}, {"C&D", 3, 1, 0, "EUR"}},
       companyRow("A&lt;B", "USD", "1.00", "1", "1.00") +
           companyRow("C&amp;D", "EUR", "1.00", "3", "3.00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Companies go before the currencies they name, and both currencies are then added anew for
    // the next case.
    exec("DELETE FROM companies; DELETE FROM currencies;");
    currency("USD");
    currency("EUR");
    for (const auto& in : c.stored) company(in.Symbol, in.SharesOutstanding, in.Price, in.CurrencyCode);
    EXPECT_EQ(body(website::CompanyFragment(svc_)), c.want);
  }
}

TEST_F(FragmentsTest, TradeRowsAndCount) {
  // Late evening five hours west of UTC: already the next day in UTC.
  const Time evening = Time::FromCivil(2024, 5, 1, 23, 30, 0, 0, -5 * 3600);
  const Time noon = Time::FromCivil(2023, 12, 31, 12, 0, 0, 0, 0);
  struct Case {
    model::Trade stored;
    std::string wantRow;
  };
  // The cases cover five products and both directions. Shares and prices follow fmtNum: 0.125 is a
  // tie and gives "0.12", 99.999 rounds up to "100.00", and zero becomes a dash.
  const std::vector<Case> cases = {
      {{"ACME", "USD", 50, model::StockTrade, model::BuyType, 12.5, evening},
       tradeRow("ACME", "Stock", "USD", "2024-05-01", "dir-buy", "BUY", "50.00", "12.50")},
      {{"CALL", "EUR", 3, model::OptionCallTrade, model::SellType, 0.125, noon},
       tradeRow("CALL", "Call Option", "EUR", "2023-12-31", "dir-sell", "SELL", "3.00", "0.12")},
      {{"PUT", "USD", 1, model::OptionPutTrade, model::BuyType, 1, noon},
       tradeRow("PUT", "Put Option", "USD", "2023-12-31", "dir-buy", "BUY", "1.00", "1.00")},
      {{"FX", "CHF", 0, model::CurrencyTrade, model::BuyType, 0, noon},
       tradeRow("FX", "Currency", "CHF", "2023-12-31", "dir-buy", "BUY", kDash, kDash)},
      {{"<B&O>", "U'S", -7, model::BondTrade, model::SellType, 99.999, noon},
       tradeRow("&lt;B&amp;O&gt;", "Bond", "U&#39;S", "2023-12-31", "dir-sell", "SELL", "-7.00",
                "100.00")},
  };

  // Must run before the first insert, while the table is still empty.
  EXPECT_EQ(body(website::TradeFragment(svc_)),
            "<tr class=\"state-row\"><td colspan=\"7\">no trades</td></tr>");
  EXPECT_EQ(body(website::TradeCount(svc_)), "0 trades");

  std::string want;
  // Trades are not cleared between rounds, so the wanted text grows by a row each time and the
  // count goes up with it. An added trade must leave the earlier rows unchanged and appear after
  // them.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].stored.Symbol);
    trade(cases[i].stored);
    want += cases[i].wantRow;
    EXPECT_EQ(body(website::TradeFragment(svc_)), want);
    // The count is singular for exactly one trade; zero takes the plural, as checked above.
    EXPECT_EQ(body(website::TradeCount(svc_)),
              i == 0 ? std::string("1 trade") : std::to_string(i + 1) + " trades");
  }
}

TEST_F(FragmentsTest, UnknownProductHasEmptyLabel) {
  // The table refuses such a code, so the check is switched off to plant it.
  exec("PRAGMA ignore_check_constraints = ON;"
       "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
       "VALUES ('ODD', 'USD', 2, 7, 0, 1.5, '2024-01-02 10:00:00+00:00');"
       "PRAGMA ignore_check_constraints = OFF;");
  // Product 7 has no label, so its cell stays empty and the rest of the row is written as usual.
  // The stored type 0 reads as a buy.
  EXPECT_EQ(body(website::TradeFragment(svc_)),
            tradeRow("ODD", "", "USD", "2024-01-02", "dir-buy", "BUY", "2.00", "1.50"));
  // Five labels, one for each product in the table test above; looking up the unknown code must
  // not have added a sixth.
  EXPECT_EQ(website::productLabels.size(), 5u);
}

TEST_F(FragmentsTest, StoreFailuresStayInTheTable) {
  // With a trade stored, "no trades" would be a wrong answer even before the tables are dropped.
  trade({"ACME", "USD", 1, model::StockTrade, model::BuyType, 1, Time::Now()});
  exec("DROP TABLE position; DROP TABLE companies; DROP TABLE trades;");
  struct Case {
    const char* name;
    Handler handler;
    std::string want;
  };
  // The load error goes into a row as wide as its table, 5 or 7 columns, and the status stays 200,
  // which body() checks by default. The count and the summary have no row to hold a message, so
  // they show dashes.
  const std::vector<Case> cases = {
      {"positions", website::PositionsFragment(svc_),
       "<tr class=\"state-row\"><td colspan=\"5\">load failed: no such table: position</td></tr>"},
      {"companies", website::CompanyFragment(svc_),
       "<tr class=\"state-row\"><td colspan=\"5\">load failed: no such table: companies</td></tr>"},
      {"trades", website::TradeFragment(svc_),
       "<tr class=\"state-row\"><td colspan=\"7\">load failed: no such table: trades</td></tr>"},
      {"count", website::TradeCount(svc_), kDash},
      {"summary", website::SummaryFragment(svc_), summaryMarkup(kDash, kDash, kDash, kDash)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body(c.handler), c.want);
  }
}

TEST_F(FragmentsTest, SummaryFigures) {
  // An empty database gives zeros. Dashes are kept for figures that could not be loaded.
  EXPECT_EQ(body(website::SummaryFragment(svc_)), summaryMarkup("0", "0", "0", "0"));

  for (const char* code : {"USD", "EUR", "CHF"}) currency(code);
  // Three positions with 10 + 5 + 7 = 22 shares. Their currencies are USD, EUR and USD again,
  // which counts as two.
  positions({{0, "AAA", "USD", 0, 0, 1, 10}, {0, "BBB", "EUR", 0, 0, 1, 5},
             {0, "CCC", "USD", 0, 0, 1, 7}});
  // The trades are in CHF, a currency that is also stored but held by no position. The wanted
  // count stays 2, so neither trades nor the currency table add to it.
  for (int i = 0; i < 4; ++i) {
    trade({"AAA", "CHF", 1, model::StockTrade, model::BuyType, 1, Time::Now()});
  }
  EXPECT_EQ(body(website::SummaryFragment(svc_)), summaryMarkup("3", "22", "4", "2"));

  // One list failing leaves the other list's figures in place.
  exec("DROP TABLE trades");
  // The trade count alone turns into a dash, as the other three figures come from the positions.
  EXPECT_EQ(body(website::SummaryFragment(svc_)), summaryMarkup("3", "22", kDash, "2"));
}

TEST_F(FragmentsTest, HealthMarkup) {
  // Uses call() and not body(), because the whole response is examined.
  Response ok = call(website::HealthFragment(svc_));
  EXPECT_EQ(ok.status, 200);
  // Uptime and latency vary; everything around them is fixed.
  const std::regex upAndLatency("up [^<]+</span>|db ok \xC2\xB7 [^<]+</span>");
  EXPECT_EQ(std::regex_replace(ok.body, upAndLatency, "X"),
            std::regex_replace(healthMarkup("ok", "backend ok", "U", "db ok \xC2\xB7 L"),
                               upAndLatency, "X"));
  // The replacement above would hide a malformed latency, so its form is checked separately:
  // digits or points followed by a time unit.
  EXPECT_TRUE(std::regex_search(ok.body, std::regex("db ok \xC2\xB7 [0-9.]+(ns|\xC2\xB5s|ms|s)<")))
      << ok.body;

  // Comes last in the test because the database cannot be read afterwards.
  corruptFile();
  const std::string broken = body(website::HealthFragment(svc_), 503);
  // The error text is fixed, so this time only the uptime is masked.
  const std::regex up("up [^<]+</span>");
  EXPECT_EQ(std::regex_replace(broken, up, "X"),
            std::regex_replace(
                healthMarkup("error", "backend degraded", "U", "db error: file is not a database"),
                up, "X"));
}

// One row of each kind is stored, so the bodies compared are not just the empty-table messages.
TEST_F(FragmentsTest, AnyMethodGetsTheSameReply) {
  currency("USD");
  positions({{0, "AAA", "USD", 0, 0, 1, 10}});
  trade({"AAA", "USD", 1, model::StockTrade, model::BuyType, 1, Time::Now()});
  // The health fragment is not in the list; its uptime and latency can differ between two calls,
  // so its bodies could not be compared directly.
  const std::vector<Handler> handlers = {
      website::PositionsFragment(svc_), website::CompanyFragment(svc_),
      website::SummaryFragment(svc_), website::TradeFragment(svc_), website::TradeCount(svc_)};
  for (size_t i = 0; i < handlers.size(); ++i) {
    SCOPED_TRACE(i);
    const Response get = call(handlers[i], "GET");
    const Response post = call(handlers[i], "POST");
    EXPECT_EQ(post.status, get.status);
    EXPECT_EQ(post.body, get.body);
    // Headers are compared as a whole, so one added for a single method would also fail.
    EXPECT_EQ(post.headers.All(), get.headers.All());
  }
}

}  // namespace
