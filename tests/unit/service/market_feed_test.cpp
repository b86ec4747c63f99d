/*
 * Checks the market feed: first its pure helpers for addresses, daily times and retry delays, then
 * whole runs over a temporary database. The fixture seeds that database and hands the feed a
 * fetcher that answers from fixed text, so no network is touched. A test builds a feed, calls
 * RunOnce with a fixed time, and then reads the addresses asked for, the feed's status and the
 * stored rows. Fetches may overlap, so what the fetchers write is guarded by a mutex.
 */
#include "service/market_feed.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "database/company_details.h"
#include "database/migrate.h"
#include "database/prices.h"
#include "temp_db.h"

namespace {

using platform::timetext::Time;

// The symbol is percent-encoded byte by byte in UTF-8, at both places it stands in the template:
// the slash becomes %2F, so it cannot start a new path segment, and ä becomes %C3%A4.
TEST(MarketFeedUrls, TemplateAndDailyTime) {
  EXPECT_EQ(service::MarketFeed::QuotesUrl("http://q/{symbol}.csv?f={from}&t={to}&s={symbol}", "BRK B/ä", "2024-01-01",
                                           "2024-02-01"),
            "http://q/BRK%20B%2F%C3%A4.csv?f=2024-01-01&t=2024-02-01&s=BRK%20B%2F%C3%A4");
  // The second argument is minutes after midnight, and the answer lies strictly after the time
  // given. From noon, 1320 is still today at 22:00, while 720 is noon itself and so moves to 6
  // June.
  const Time noon = Time::FromCivil(2024, 6, 5, 12, 0, 0, 0, 0);
  EXPECT_EQ(service::MarketFeed::NextDaily(noon, 22 * 60).Unix(), Time::FromCivil(2024, 6, 5, 22, 0, 0, 0, 0).Unix());
  EXPECT_EQ(service::MarketFeed::NextDaily(noon, 12 * 60).Unix(), Time::FromCivil(2024, 6, 6, 12, 0, 0, 0, 0).Unix());
  EXPECT_EQ(service::MarketFeed::NextDaily(noon, 0).Unix(), Time::FromCivil(2024, 6, 6, 0, 0, 0, 0, 0).Unix());
  // The delay doubles from 60 with each failure, 60 × 2^5 = 1920 for the sixth, and stops at 3600,
  // which the seventh would pass with 3840. Forty failures show that the doubling does not
  // overflow, as 60 × 2^39 is far beyond 32 bits.
  for (auto [failed, delay] : {std::pair{1, 60}, {2, 120}, {3, 240}, {6, 1920}, {7, 3600}, {40, 3600}}) {
    EXPECT_EQ(service::MarketFeed::RetryDelay(failed), delay) << failed;
  }
  EXPECT_EQ(service::ParseFetchAt("22:00"), 22 * 60);
  EXPECT_EQ(service::ParseFetchAt("07:05"), 7 * 60 + 5);
  for (const char* bad : {"", "7:05", "24:00", "12:60", "12-00", "12:00Z"}) EXPECT_FALSE(service::ParseFetchAt(bad)) << bad;
}

// Each seeded symbol stands for one case: SAP has an older price and a quote symbol, AAPL a price
// of the test day, NOPE only a trade, BAD neither, and SOLD a position of zero shares, which a run
// neither fetches nor names.
class MarketFeedTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    ASSERT_TRUE(database::Migrate(db()).has_value());
    // The position rows refer to currencies and companies by number, so they rely on a fresh
    // database that numbers rows from 1 in insertion order: USD is 1, SAP is 1, SOLD is 5.
    exec("INSERT INTO currencies (code, name) VALUES ('USD', 'US Dollar'), ('EUR', 'Euro');"
         "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES "
         "('SAP', 10, 1, 2), ('AAPL', 10, 1, 1), ('NOPE', 10, 1, 1), ('BAD', 10, 1, 1), ('SOLD', 10, 1, 1);"
         "INSERT INTO position (company_id, symbol, currency_id, currency_code, shares, weight, cost_basis) VALUES "
         "(1, 'SAP', 2, 'EUR', 5, 0, 1), (2, 'AAPL', 1, 'USD', 5, 0, 1), (3, 'NOPE', 1, 'USD', 5, 0, 1),"
         "(4, 'BAD', 1, 'USD', 5, 0, 1), (5, 'SOLD', 1, 'USD', 0, 0, 1);"
         "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) VALUES "
         "('NOPE', 'USD', 5, 0, 0, 10, '2024-01-02 10:00:00+00:00')");
    ASSERT_TRUE(database::InsertPrice(db(), "SAP", 170, Time::FromCivil(2024, 6, 2, 0, 0, 0, 0, 0)).has_value());
    ASSERT_TRUE(database::InsertPrice(db(), "AAPL", 190, Time::FromCivil(2024, 6, 5, 0, 0, 0, 0, 0)).has_value());
    model::CompanyDetails sap;
    // Requests go out under this symbol, while prices and status stay under SAP.
    sap.QuoteSymbol = "SAP.DE";
    ASSERT_TRUE(database::PutCompanyDetails(db(), "SAP", sap).value_or(false));
  }

  // Answers by address; records what was asked for.
  service::MarketFeed::Fetcher fake() {
    return [this](const std::string& url) -> platform::Result<std::string> {
      std::lock_guard lock(mu);
      asked.push_back(url);
      // The row of 2024-06-02 falls on a day already stored at 170; its odd close of 1 would show
      // up if the feed took it.
      if (url.starts_with("http://q/SAP.DE")) return std::string("Date,Close\n2024-06-02,1\n2024-06-03,180\n2024-06-04,181\n");
      if (url.starts_with("http://q/BAD")) return std::string("<html>busy</html>\n");
      if (url == "http://r/eurofxref.csv") return std::string("Date,USD,JPY\n2024-06-03,1.0842,169.48\n");
      return platform::Fail("the server answered 404");
    };
  }

  service::FeedSettings settings() const {
    service::FeedSettings s;
    s.quotesUrl = "http://q/{symbol}?from={from}&to={to}";
    s.ratesUrl = "http://r/eurofxref.csv";
    return s;
  }

  std::mutex mu;
  std::vector<std::string> asked;
};

TEST_F(MarketFeedTest, RunFetchesWhatIsMissingForEveryHeldSymbolAndNamesFailures) {
  service::MarketFeed feed(service::New(db_), settings(), fake());
  const Time now = Time::FromCivil(2024, 6, 5, 12, 0, 0, 0, 0);
  feed.RunOnce(now);
  // BAD has neither prices nor trades: a year back; NOPE from its first
  // trade; SAP after its last stored price.
  std::sort(asked.begin(), asked.end());
  // Sorting first makes the comparison independent of the order in which overlapping fetches
  // arrive. BAD's start, 2023-06-06, is 365 days back, since 29 February 2024 lies in between.
  EXPECT_EQ(asked, (std::vector<std::string>{"http://q/BAD?from=2023-06-06&to=2024-06-05",
                                             "http://q/NOPE?from=2024-01-02&to=2024-06-05",
                                             "http://q/SAP.DE?from=2024-06-03&to=2024-06-05",
                                             "http://r/eurofxref.csv"}));
  const service::FeedStatus s = feed.Status();
  EXPECT_FALSE(s.Running);
  ASSERT_TRUE(s.LastRun.has_value());
  std::map<std::string, std::string> results;
  for (const auto& x : s.Symbols) results[x.Symbol] = x.Result;
  // The page sent for BAD is read as a header without date or close, which makes two errors; the
  // result quotes the first and counts the other.
  EXPECT_EQ(results, (std::map<std::string, std::string>{
                         {"AAPL", "up to date"},
                         {"BAD", "refused: row 1 [date]: missing column date (or time, tradedate) (and 1 more)"},
                         {"NOPE", "failed: the server answered 404"},
                         {"SAP", "2 prices stored"}}));
  ASSERT_TRUE(s.Rates.has_value());
  // The database knows only USD and EUR, so JPY falls away and the single rate is that of EUR
  // against USD.
  EXPECT_EQ(s.Rates->Result, "1 rates stored");
  EXPECT_EQ(s.Errors.size(), 2u);
  // Only what came after the last stored price is stored.
  auto sap = database::GetPrices(db(), "SAP");
  ASSERT_TRUE(sap.has_value());
  ASSERT_EQ(sap->size(), 3u);
  EXPECT_EQ(sap->front().Price, 170);
  EXPECT_EQ(sap->back().Price, 181);
  auto rates = database::GetRates(db());
  ASSERT_TRUE(rates.has_value());
  ASSERT_EQ(rates->size(), 1u);
  EXPECT_EQ(rates->front().Code, "EUR");
  EXPECT_DOUBLE_EQ(rates->front().Rate, 1.0842);

  // The next run asks only for the days after the last stored price, and
  // finds nothing new.
  asked.clear();
  // SAP now ends on 4 June, so the request starts on the 5th, and the fake's unchanged answer
  // holds nothing later.
  feed.RunOnce(now);
  for (const auto& x : feed.Status().Symbols) {
    if (x.Symbol == "SAP") EXPECT_EQ(x.Result, "up to date");
  }
  EXPECT_EQ(feed.Status().Rates->Result, "up to date");
  EXPECT_NE(std::find(asked.begin(), asked.end(), "http://q/SAP.DE?from=2024-06-05&to=2024-06-05"), asked.end());
}

TEST_F(MarketFeedTest, AtMostFourFetchesRunAtOnce) {
  for (int i = 0; i < 10; ++i) {
    exec("INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES ('S" + std::to_string(i) +
         "', 10, 1, 1)");
    exec("INSERT INTO position (company_id, symbol, currency_id, currency_code, shares, weight, cost_basis) "
         "SELECT id, symbol, 1, 'USD', 1, 0, 1 FROM companies WHERE symbol = 'S" + std::to_string(i) + "'");
  }
  // Each fetch waits until as many are under way as the feed allows, or
  // until every one has started, so that too many at once would show.
  std::mutex m;
  std::condition_variable cv;
  int active = 0, most = 0, started = 0;
  const int total = 14;  // the ten, SAP, NOPE and BAD (AAPL is up to date), and the rates
  service::FeedSettings s = settings();
  service::MarketFeed feed(service::New(db_), s, [&](const std::string&) -> platform::Result<std::string> {
    std::unique_lock lock(m);
    ++started;
    most = std::max(most, ++active);
    cv.notify_all();
    // Waiting releases the mutex, so other fetches can enter and be counted. Both conditions turn
    // true only when a fetch starts, which is why the notify after the counters is enough and the
    // decrement needs none. Letting go at 13 starts, one short of the total, frees the last
    // fetches even if the fourteenth starts only after they return.
    cv.wait(lock, [&] { return active >= service::kMaxFetches || started >= total - 1; });
    --active;
    return platform::Fail("the server answered 503");
  });
  feed.RunOnce(Time::FromCivil(2024, 6, 5, 12, 0, 0, 0, 0));
  EXPECT_EQ(started, total);
  EXPECT_EQ(most, service::kMaxFetches);
  EXPECT_EQ(feed.Status().Errors.size(), static_cast<size_t>(total));
}

TEST_F(MarketFeedTest, TheBenchmarkIsFetchedFromThePortfoliosFirstTrade) {
  exec("INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES ('IDX', 1, 1, 1)");
  const Time now = Time::FromCivil(2024, 6, 5, 12, 0, 0, 0, 0);
  // Neither held nor traded: from the first trade of any symbol (NOPE's).
  auto s = settings();
  s.benchmark = "IDX";
  service::MarketFeed feed(service::New(db_), s, fake());
  feed.RunOnce(now);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "http://q/IDX?from=2024-01-02&to=2024-06-05"), asked.end());
  std::map<std::string, std::string> results;
  for (const auto& x : feed.Status().Symbols) results[x.Symbol] = x.Result;
  EXPECT_EQ(results["IDX"], "failed: the server answered 404");

  // One that is no company is not asked for, nor named.
  asked.clear();
  s.benchmark = "LATER";
  service::MarketFeed later(service::New(db_), s, fake());
  later.RunOnce(now);
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](const std::string& u) { return u.find("LATER") != u.npos; }), 0);
  for (const auto& x : later.Status().Symbols) EXPECT_NE(x.Symbol, "LATER");
}

TEST_F(MarketFeedTest, WithoutSourcesNothingIsFetched) {
  service::MarketFeed feed(service::New(db_), service::FeedSettings{}, fake());
  EXPECT_FALSE(feed.Enabled());
  // Default settings name no address, so even Start leaves the fetcher uncalled.
  feed.Start();
  EXPECT_FALSE(feed.Status().Enabled);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
