// The JSON endpoints' handlers called in memory on a temporary database:
// status, content type and body of each reply, main paths and failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/migrate.h"
#include "platform/http/message.h"
#include "api/company_handlers.h"
#include "api/revenue_handlers.h"
#include "api/trade_handlers.h"
#include "service/service.h"
#include "temp_db.h"

namespace {

using platform::http::Handler;
using Builder = Handler (*)(std::shared_ptr<service::Service>);

// Matched exactly by run, so a charset added to the JSON type would fail the cases that expect it.
constexpr const char* kJSON = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";

// One request to one handler and the reply it must give. Cases of a table
// run in order on one database, so later ones see what earlier ones stored.
struct Case {
  // Shown in the trace of a failed check, which is how a failure inside the shared loop is tied to
  // its row.
  const char* name;
  // Takes the service and returns the handler; run calls it anew for each case, so what carries
  // over between cases lives in the service and its database.
  Builder handler;
  const char* method;
  const char* path;
  // Empty means that no Content-Type header is sent either. It must not be null, since run reads
  // its first character.
  const char* body;
  int status;
  const char* contentType;
  // Compared byte for byte, so key order, escapes and the closing line feed are all part of the
  // expectation.
  const char* reply;
};

// Fixture that puts a service on top of the temporary database. SetUp runs before each test, so
// tables of different tests do not share a service, while several run calls within one test do.
class HandlerTest : public dbtest::TempDB {
 protected:
  // The base class must go first, because Migrate and the service both use db_.
  void SetUp() override {
    TempDB::SetUp();
    // As at start-up: the schema, then the migrations.
    auto migrated = database::Migrate(*db_);
    // A fatal failure here leaves SetUp before svc_ is made, and GoogleTest then skips the test
    // body, so no handler is built on a null service.
    ASSERT_TRUE(migrated.has_value()) << migrated.error().text;
    svc_ = std::make_shared<service::Service>(db_);
  }

  // Plays the cases in order, calling each handler directly without a router. The method and path
  // therefore only fill in the request and do not choose the handler. The checks are EXPECTs, so a
  // failed case does not stop the later ones; one that failed to store its row can make those fail
  // as well.
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      platform::http::Request r;
      r.method = c.method;
      // The three forms of the path are the same here because the cases use no query and no
      // escapes.
      r.target = r.rawPath = r.path = c.path;
      r.body = c.body;
      if (*c.body != '\0') r.headers.Set("Content-Type", "application/json");
      platform::http::Response w;
      c.handler(svc_)(r, w);
      EXPECT_EQ(w.status, c.status);
      // A reply without the header is compared as "(none)", so it shows up as a readable mismatch
      // instead of an access to an empty optional.
      EXPECT_EQ(w.headers.Get("Content-Type").value_or("(none)"), c.contentType);
      EXPECT_EQ(w.body, c.reply);
    }
  }

  std::shared_ptr<service::Service> svc_;
};

// Starts without currencies, where the list is the JSON value null and not an empty array. The two
// adds get ids 1 and 2, yet the last case lists EUR (2) before USD (1), since the order is by
// code. The refused adds leave no row in that list.
TEST_F(HandlerTest, CurrencyEndpoints) {
  run({
      {"empty list", &api::GetCurrenciesHandler, "GET", "/currency/list", "", 200, kJSON, "null\n"},
      {"add", &api::AddCurrencyHandler, "POST", "/currency/add", R"({"code":"USD","name":"Dollar"})",
       201, kJSON, "{\"id\":1,\"status\":\"created\"}\n"},
      {"add second", &api::AddCurrencyHandler, "POST", "/currency/add",
       R"({"code":"EUR","name":"Euro"})", 201, kJSON, "{\"id\":2,\"status\":\"created\"}\n"},
      {"duplicate code", &api::AddCurrencyHandler, "POST", "/currency/add",
       R"({"code":"EUR","name":"again"})", 500, kText,
       "UNIQUE constraint failed: currencies.code\n"},
      {"not json", &api::AddCurrencyHandler, "POST", "/currency/add", "{code", 400, kText,
       "invalid json\n"},
      {"no body", &api::AddCurrencyHandler, "POST", "/currency/add", "", 400, kText,
       "invalid json\n"},
      {"listed by code", &api::GetCurrenciesHandler, "GET", "/currency/list", "", 200, kJSON,
       "[{\"ID\":2,\"Code\":\"EUR\",\"Name\":\"Euro\"},{\"ID\":1,\"Code\":\"USD\",\"Name\":\"Dollar\"}]\n"},
  });
}

TEST_F(HandlerTest, CompanyEndpoints) {
  // The ids follow the order of the values: usd is 1 and EUR is 2. The case of the codes matters
  // below: "eur" must not find "EUR".
  exec("INSERT INTO currencies (code, name) VALUES ('usd', 'Dollar'), ('EUR', 'Euro')");
  run({
      {"empty list", &api::GetCompaniesHandler, "GET", "/company/list", "", 200, kJSON, "null\n"},
      {"by code", &api::AddCompanyHandler, "POST", "/company/add",
       R"({"symbol":"A<&>B","shares_outstanding":300,"price":2.5,"currency_code":"EUR"})", 201,
       kJSON, "{\"id\":1}\n"},
      {"id before code", &api::AddCompanyHandler, "POST", "/company/add",
       R"({"symbol":"MSFT","shares_outstanding":7,"price":360,"currency_id":1,"currency_code":"EUR"})",
       201, kJSON, "{\"id\":2}\n"},
      {"no currency", &api::AddCompanyHandler, "POST", "/company/add", R"({"symbol":"X1"})", 500,
       kText, "no currency reference\n"},
      {"unknown code", &api::AddCompanyHandler, "POST", "/company/add",
       R"({"symbol":"X2","currency_code":"eur"})", 500, kText,
       "could not get currency: currency with code \"eur\" not found\n"},
      {"unknown id", &api::AddCompanyHandler, "POST", "/company/add",
       R"({"symbol":"X3","currency_id":99})", 500, kText,
       "failed to insert: FOREIGN KEY constraint failed\n"},
      {"duplicate symbol", &api::AddCompanyHandler, "POST", "/company/add",
       R"({"symbol":"MSFT","currency_id":1})", 500, kText,
       "failed to insert: UNIQUE constraint failed: companies.symbol\n"},
      {"not json", &api::AddCompanyHandler, "POST", "/company/add", "[1]", 400, kText,
       "invalid request body\n"},
      {"listed", &api::GetCompaniesHandler, "GET", "/company/list", "", 200, kJSON,
       "[{\"ID\":1,\"Symbol\":\"A\\u003c\\u0026\\u003eB\",\"SharesOutstanding\":300,\"Price\":2.5,"
       "\"CurrencyID\":2,\"CurrencyCode\":\"EUR\"},"
       "{\"ID\":2,\"Symbol\":\"MSFT\",\"SharesOutstanding\":7,\"Price\":360,"
       "\"CurrencyID\":1,\"CurrencyCode\":\"usd\"}]\n"},
  });
}

TEST_F(HandlerTest, TradeEndpoints) {
  exec("INSERT INTO currencies (code, name) VALUES ('EUR', 'Euro')");
  // The company's currency_id 1 is the EUR row inserted just before, so the two inserts cannot
  // swap places.
  exec("INSERT INTO companies (symbol, shares_outstanding, price, currency_id) "
       "VALUES ('AAA', 100, 1, 1)");
  // The first failures fix the order of the checks: fields, then currency, then type. With type 7
  // an empty symbol gives 400, the unknown currency XXX gives 500, and the type itself is reported
  // once both are good. The buy of 2 shares at 3 gives the position a cost basis of 6. The trade
  // for NOPE is stored though its rebuild fails, so the reply is still 200 with position_update
  // false, and the position list keeps the earlier result. A type 2 entry is a dividend: its reply
  // has no position_update and it does not appear among the trades.
  run({
      {"no trades", &api::GetTradeListHandler, "GET", "/trade/list", "", 200, kJSON, "null\n"},
      {"no positions", &api::GetPositionListHandler, "GET", "/positions/list", "", 200, kJSON,
       "null\n"},
      {"not json", &api::AddTradeHandler, "POST", "/trade/add", "{", 400, kText, "invalid json\n"},
      {"validation before type", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"","shares":1,"type":7,"price":1,"currency_code":"EUR","date":"2024-05-01T12:00:00Z"})",
       400, kText, "failed to validate trade: empty Symbol string\n"},
      {"currency before type", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","shares":1,"type":7,"price":1,"currency_code":"XXX","date":"2024-05-01T12:00:00Z"})",
       500, kText, "failed to find currency: currency with code \"XXX\" not found\n"},
      {"type 7", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","shares":1,"type":7,"price":1,"currency_code":"EUR","date":"2024-05-01T12:00:00Z"})",
       400, kText, "unknown trade type: 7\n"},
      {"type -1", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","shares":1,"type":-1,"price":1,"currency_code":"EUR","date":"2024-05-01T12:00:00Z"})",
       400, kText, "unknown trade type: -1\n"},
      {"dividend without shares", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","type":2,"price":1,"currency_code":"EUR","date":"2024-05-01T12:00:00Z"})",
       400, kText, "failed to validate trade: shares must be a positive integer\n"},
      {"buy", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","shares":2,"product":0,"type":0,"price":3,"currency_code":"EUR","date":"2024-05-01T12:00:00+02:00"})",
       200, kJSON, "{\"position_update\":true,\"success\":true}\n"},
      {"buy without company: rebuild fails, trade stays", &api::AddTradeHandler, "POST",
       "/trade/add",
       R"({"symbol":"NOPE","shares":1,"product":1,"type":1,"price":0.5,"currency_code":"EUR","date":"2024-05-02T08:30:00Z"})",
       200, kJSON, "{\"position_update\":false,\"success\":true}\n"},
      {"dividend", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","shares":1,"type":2,"price":4,"currency_code":"EUR","date":"2024-05-01T12:00:00Z","net_value":3})",
       200, kJSON, "{\"success\":true}\n"},
      {"trades listed with their offsets", &api::GetTradeListHandler, "GET", "/trade/list", "", 200,
       kJSON,
       "[{\"Symbol\":\"AAA\",\"CurrencyCode\":\"EUR\",\"Shares\":2,\"Product\":0,\"Type\":0,"
       "\"Price\":3,\"Date\":\"2024-05-01T12:00:00+02:00\"},"
       "{\"Symbol\":\"NOPE\",\"CurrencyCode\":\"EUR\",\"Shares\":1,\"Product\":1,\"Type\":1,"
       "\"Price\":0.5,\"Date\":\"2024-05-02T08:30:00Z\"}]\n"},
      {"positions of the last good rebuild", &api::GetPositionListHandler, "GET", "/positions/list",
       "", 200, kJSON,
       "[{\"CompanyID\":1,\"Symbol\":\"AAA\",\"CurrencyCode\":\"EUR\",\"CurrencyID\":1,"
       "\"Weight\":0,\"CostBasis\":6,\"Shares\":2}]\n"},
  });
  // The dividend went to its own table, with the sent price 4 as value and net_value 3 beside it.
  // A single row also shows that the dividend refused for missing shares stored nothing.
  EXPECT_EQ(rows("SELECT symbol, value, net_value FROM dividends"),
            (std::vector<std::vector<std::string>>{{"AAA", "4.0", "3.0"}}));
}

TEST_F(HandlerTest, RevenueEndpoints) {
  exec("INSERT INTO currencies (code, name) VALUES ('EUR', 'Euro')");
  exec("INSERT INTO companies (symbol, shares_outstanding, price, currency_id) "
       "VALUES ('AAA', 100, 1, 1)");
  // Shared by two cases: the first stores it, and the second sends it under the other path and
  // must hit the unique key over company, category and period.
  constexpr const char* kEntry =
      R"({"company_id":1,"currency_id":1,"period_type":"Q","year":2024,"index":1,"category":"Services","value":10})";
  // The category list takes its company id from the body of a GET and answers 201, although it
  // only reads. An unknown company gives a null list there, but an error when an entry is added.
  // The "QQ" case names no currency and is still refused for its period type, so that check comes
  // before the currency lookup. The Goods entry with the unknown currency leaves no trace in the
  // categories listed afterwards, which are still just Services.
  run({
      {"no categories yet", &api::GetCompanyRevenueCategories, "GET", "/company/revenue/categories",
       R"({"company_id":1})", 201, kJSON, "{\"list\":null}\n"},
      {"entry", &api::AddRevenueEntryHandler, "POST", "/add/revenue/entry", kEntry, 201, kJSON,
       "{\"status\":\"created\"}\n"},
      {"same entry again", &api::AddRevenueEntryHandler, "POST", "/api/v1/revenue/add", kEntry, 500,
       kText,
       "insert revenue_entries: UNIQUE constraint failed: revenue_entries.company_id, "
       "revenue_entries.category_id, revenue_entries.period_id\n"},
      {"full year ignores the index", &api::AddRevenueEntryHandler, "POST", "/api/v1/revenue/add",
       R"({"company_id":1,"currency_id":1,"period_type":"Y","year":2024,"index":9,"category":"Services","value":40})",
       201, kJSON, "{\"status\":\"created\"}\n"},
      {"lower-case type", &api::AddRevenueEntryHandler, "POST", "/add/revenue/entry",
       R"({"company_id":1,"currency_id":1,"period_type":"q","year":2024,"index":1})", 400, kText,
       "invalid period_type\n"},
      {"two letters", &api::AddRevenueEntryHandler, "POST", "/add/revenue/entry",
       R"({"company_id":1,"period_type":"QQ"})", 400, kText, "invalid period_type\n"},
      {"no type", &api::AddRevenueEntryHandler, "POST", "/add/revenue/entry", R"({"company_id":1})",
       400, kText, "invalid period_type\n"},
      {"not json", &api::AddRevenueEntryHandler, "POST", "/add/revenue/entry", "nope", 400, kText,
       "invalid json\n"},
      {"unknown company", &api::AddRevenueEntryHandler, "POST", "/add/revenue/entry",
       R"({"company_id":99,"currency_id":1,"period_type":"H","year":2024,"index":1,"category":"Goods","value":1})",
       500, kText, "company 99 not found\n"},
      {"unknown currency", &api::AddRevenueEntryHandler, "POST", "/add/revenue/entry",
       R"({"company_id":1,"currency_id":5,"period_type":"H","year":2024,"index":1,"category":"Goods","value":1})",
       500, kText, "currency with id 5 not found\n"},
      {"categories", &api::GetCompanyRevenueCategories, "GET", "/company/revenue/categories",
       R"({"company_id":1})", 201, kJSON, "{\"list\":[\"Services\"]}\n"},
      {"categories of no company", &api::GetCompanyRevenueCategories, "GET",
       "/company/revenue/categories", R"({"company_id":42})", 201, kJSON, "{\"list\":null}\n"},
      {"categories without a body", &api::GetCompanyRevenueCategories, "GET",
       "/company/revenue/categories", "", 400, kText, "invalid json\n"},
  });
  // Reads the periods behind the two accepted entries in the order they were stored. The full-year
  // entry was sent with index 9 and must be kept as 1. A third row would mean that a refused entry
  // was stored after all.
  EXPECT_EQ(rows("SELECT p.type, p.year, p.idx, e.value FROM revenue_entries e "
                 "JOIN periods p ON p.id = e.period_id ORDER BY e.id"),
            (std::vector<std::vector<std::string>>{{"Q", "2024", "1", "10.0"},
                                                   {"Y", "2024", "1", "40.0"}}));
}

// With the tables gone every store fails; each endpoint answers with its
// own prefix (or none) before the engine's text.
TEST_F(HandlerTest, StoreFailures) {
  // Needed so that adding a trade passes the currency lookup and fails at the missing trades table
  // instead.
  exec("INSERT INTO currencies (code, name) VALUES ('EUR', 'Euro')");
  // The tables go in three stages, each followed by the requests that first fail because of it.
  // Dropping them all at once would let an early lookup fail before the later store is reached.
  exec("DROP TABLE trades; DROP TABLE position; DROP TABLE revenue_entries; DROP TABLE category;");
  // Each handler has its own wording, and the category list answers 400 where the others give 500.
  // The replies are compared whole, so the spelling of each prefix counts too.
  run({
      {"trade list", &api::GetTradeListHandler, "GET", "/trade/list", "", 500, kText,
       "failed to fetch trades: no such table: trades\n"},
      {"position list", &api::GetPositionListHandler, "GET", "/positions/list", "", 500, kText,
       "failed to fetch postiton: no such table: position\n"},
      {"trade insert", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","shares":2,"type":0,"price":3,"currency_code":"EUR","date":"2024-05-01T12:00:00Z"})",
       500, kText, "failed to insert trade: no such table: trades\n"},
      {"categories", &api::GetCompanyRevenueCategories, "GET", "/company/revenue/categories",
       R"({"company_id":1})", 400, kText,
       "Could not find categories by that id:no such table: category\n"},
  });
  // The currencies stay for now: the dividend has to get past its currency lookup to reach the
  // missing dividends table.
  exec("DROP TABLE dividends; DROP TABLE companies;");
  // The trade endpoint is used again, but type 2 takes the dividend path, with a prefix of its
  // own. The company is added by currency_id, so its reply comes from the insert and not from a
  // lookup by code.
  run({
      {"dividend insert", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","shares":1,"type":2,"price":3,"currency_code":"EUR","date":"2024-05-01T12:00:00Z"})",
       500, kText, "failed to insert dividend: no such table: dividends\n"},
      {"company list", &api::GetCompaniesHandler, "GET", "/company/list", "", 500, kText,
       "no such table: companies\n"},
      {"company add", &api::AddCompanyHandler, "POST", "/company/add",
       R"({"symbol":"X","currency_id":1})", 500, kText,
       "failed to insert: no such table: companies\n"},
  });
  // Last, because adding a trade or dividend looks up the currency first; dropped any earlier,
  // this table would hide the insert errors checked above.
  exec("DROP TABLE currencies;");
  // The trade request is the one from the first stage. There it failed at the insert, and now it
  // stops one step sooner, at the currency lookup.
  run({
      {"currency list", &api::GetCurrenciesHandler, "GET", "/currency/list", "", 500, kText,
       "no such table: currencies\n"},
      {"currency add", &api::AddCurrencyHandler, "POST", "/currency/add",
       R"({"code":"USD","name":"Dollar"})", 500, kText, "no such table: currencies\n"},
      {"trade currency lookup", &api::AddTradeHandler, "POST", "/trade/add",
       R"({"symbol":"AAA","shares":2,"type":0,"price":3,"currency_code":"EUR","date":"2024-05-01T12:00:00Z"})",
       500, kText, "failed to find currency: no such table: currencies\n"},
  });
}

}  // namespace
