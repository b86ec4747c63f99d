/*
 * Checks how prices, rates, trades, dividends and company details are stored and read back, on a
 * migrated database holding one company. The tests write through the store functions or by raw SQL
 * and then compare the rows or the returned lists. Much of it turns on time: two times at
 * different offsets can be one instant, and both replacement and date order go by the instant
 * rather than by the written text. The other theme is that a write of several rows takes effect as
 * a whole or not at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "database/company_details.h"
#include "database/dividends.h"
#include "database/migrate.h"
#include "database/portfolio.h"
#include "database/prices.h"
#include "database/trades.h"
#include "temp_db.h"

namespace {

using platform::timetext::Time;
using Rows = std::vector<std::vector<std::string>>;

// Begins with the currency USD and the company AAPL, both id 1, at a price of 1, and with an empty
// prices table.
class MarketStoreTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    auto done = database::Migrate(db());
    ASSERT_TRUE(done.has_value()) << done.error().text;
    // Has to follow the migration, which turns the prices of companies already there into rows of
    // prices; the tests count on finding only rows of their own.
    exec("INSERT INTO currencies (code, name) VALUES ('USD', 'US Dollar');"
         "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES ('AAPL', 10, 1, 1)");
  }
};

TEST_F(MarketStoreTest, BatchOfPricesIsAllOrNothingAndTheLatestSetsTheCompanyPrice) {
  const Time day1 = Time::FromCivil(2024, 6, 3, 0, 0, 0, 0, 0);
  const Time day2 = Time::FromCivil(2024, 6, 4, 0, 0, 0, 0, 0);
  // The last entry is day2 seen at +01:00, so it is the same instant as the first and replaces 191
  // with 192. Three entries leave two rows. Day1 stands after day2 to show that the company's
  // price follows the latest date, not the position in the batch.
  auto done = database::InsertPrices(db(), {{"AAPL", 191, day2}, {"AAPL", 190, day1}, {"AAPL", 192, day2.In(3600)}});
  ASSERT_TRUE(done.has_value()) << done.error().text;
  EXPECT_EQ(rows("SELECT price, date FROM prices ORDER BY date"),
            (Rows{{"190.0", "2024-06-03 00:00:00+00:00"}, {"192.0", "2024-06-04 00:00:00+00:00"}}));
  EXPECT_EQ(rows("SELECT price FROM companies"), (Rows{{"192.0"}}));
  // SAP has a price but no company; it is still listed among the latest prices, one row a symbol.
  exec("INSERT INTO prices (symbol, price, date) VALUES ('SAP', 5, '2024-01-01 00:00:00+00:00')");
  auto latest = database::GetLatestPrices(db());
  ASSERT_TRUE(latest.has_value()) << latest.error().text;
  ASSERT_EQ(latest->size(), 2u);
  EXPECT_EQ((*latest)[0].Symbol, "AAPL");
  EXPECT_EQ((*latest)[0].Price, 192);
  EXPECT_EQ((*latest)[0].Date.Unix(), day2.Unix());
  EXPECT_EQ((*latest)[1].Symbol, "SAP");
  // A value the table refuses (NaN is stored as NULL) undoes the whole batch.
  auto failed = database::InsertPrices(db(), {{"AAPL", 1, day1}, {"AAPL", std::nan(""), day2}});
  EXPECT_FALSE(failed.has_value());
  // The first entry of the failed batch would have turned day1's 190 into 1, so finding 190 shows
  // that the entry was undone too.
  EXPECT_EQ(rows("SELECT price FROM prices WHERE symbol = 'AAPL' ORDER BY date"), (Rows{{"190.0"}, {"192.0"}}));
  // The same for rates: the valid first entry must not stay behind, so the count is 0.
  auto rates = database::InsertRates(db(), {{"EUR", 1.08, day1}, {"EUR", std::nan(""), day2}});
  EXPECT_FALSE(rates.has_value());
  EXPECT_EQ(rows("SELECT count(*) FROM rates"), (Rows{{"0"}}));
}

// A batch big enough to be stored many rows a statement, with rows left
// over, interleaved symbols and days out of order, and the same instant
// again in the same statement, in a later one and at another offset: each
// instant keeps the last of its rows, as one row at a time would.
TEST_F(MarketStoreTest, LargeBatchesKeepTheLastRowOfEachInstant) {
  exec("INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES ('SAP', 5, 1, 1)");
  std::vector<database::DatedFigure> prices, rates;
  const Time day0 = Time::FromCivil(2024, 1, 1, 0, 0, 0, 0, 0);
  // 37 and 101 share no factor, so any 101 steps in a row visit each day once; 203 is two rounds
  // and one step more. Rates have a single code, so a day's later entry wins: day 37 comes at i =
  // 1 with 1.001 and again at i = 102 with 1.102, which stays.
  for (int i = 0; i < 203; ++i) {
    const Time at = Time::FromUnix(day0.Unix() + 86400 * ((i * 37) % 101), 0);  // each of 101 days twice, out of order
    // Since 101 is odd, the second round gives each day to the other symbol, so both end up with
    // all 101 days. Every third time is written at +02:00. SAP's day 0 comes at i = 0 at that
    // offset and at i = 202 in UTC, and the value 203 has to replace 1.
    prices.push_back({i % 2 == 0 ? "SAP" : "AAPL", static_cast<double>(i + 1), i % 3 == 0 ? at.In(7200) : at});
    rates.push_back({"EUR", 1 + i / 1000.0, at});
  }
  // Entry 2 is SAP at day 74 with the value 3, so this one repeats its instant at the far end of
  // the batch.
  prices.push_back({"SAP", 999, prices[2].Date});  // again, last of all
  ASSERT_TRUE(database::InsertPrices(db(), prices).has_value());
  ASSERT_TRUE(database::InsertRates(db(), rates).has_value());
  // Replaying the batch into a map gives the expected result: a later assignment to the same
  // symbol and instant overwrites the earlier one. Unix seconds as the key leave the offset out.
  std::map<std::pair<std::string, int64_t>, double> want;
  for (const auto& p : prices) want[{p.Key, p.Date.Unix()}] = p.Value;
  std::map<int64_t, double> wantRates;
  for (const auto& r : rates) wantRates[r.Date.Unix()] = r.Value;
  auto stored = database::GetPrices(db());
  ASSERT_TRUE(stored.has_value()) << stored.error().text;
  std::map<std::pair<std::string, int64_t>, double> got;
  for (const auto& p : *stored) {
    // Prices entered with a company are no part of the batch and are left out.
    if (!p.FromCompany) got[{p.Symbol, p.Date.Unix()}] = p.Price;
  }
  EXPECT_EQ(got, want);
  // Makes sure the repeated entry really hit an existing key; otherwise the comparison above would
  // not test a replacement.
  EXPECT_EQ((want[{"SAP", prices[2].Date.Unix()}]), 999);
  auto storedRates = database::GetRates(db());
  ASSERT_TRUE(storedRates.has_value()) << storedRates.error().text;
  std::map<int64_t, double> gotRates;
  for (const auto& r : *storedRates) gotRates[r.Date.Unix()] = r.Rate;
  EXPECT_EQ(gotRates, wantRates);
}

TEST_F(MarketStoreTest, CompanyDetailsAreReplacedWholeAndListedForEveryCompany) {
  exec("INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES ('SAP', 5, 1, 1)");
  // The first member stays empty: the symbol is passed as an argument of its own, and the list
  // below returns it.
  model::CompanyDetails d{"", "SAP SE", "SAP.DE", "Software", "DE", "stock"};
  auto put = database::PutCompanyDetails(db(), "SAP", d);
  ASSERT_TRUE(put.has_value()) << put.error().text;
  EXPECT_TRUE(*put);
  // Blank members overwrite what was there. The quote symbol "SAP.DE" has to end up empty, which
  // it would not if blanks meant leave unchanged.
  d = {"", "SAP", "", "", "DE", ""};
  ASSERT_TRUE(database::PutCompanyDetails(db(), "SAP", d).value_or(false));
  // An unknown symbol is no error: the call succeeds and returns false.
  auto missing = database::PutCompanyDetails(db(), "NOPE", d);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(*missing);
  auto list = database::GetCompanyDetails(db());
  ASSERT_TRUE(list.has_value()) << list.error().text;
  // AAPL has no details stored and is listed all the same, with empty texts. The count at the end
  // confirms that only SAP has a row.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Symbol, "AAPL");
  EXPECT_EQ((*list)[0].Name, "");
  EXPECT_EQ((*list)[1].Symbol, "SAP");
  EXPECT_EQ((*list)[1].Name, "SAP");
  EXPECT_EQ((*list)[1].QuoteSymbol, "");
  EXPECT_EQ((*list)[1].Country, "DE");
  EXPECT_EQ(rows("SELECT count(*) FROM company_details"), (Rows{{"1"}}));
}

TEST_F(MarketStoreTest, PriceOfTheSameInstantIsReplacedAndTheLatestSetsTheCompanyPrice) {
  const Time noonUTC = Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 0);
  auto first = database::InsertPrice(db(), "AAPL", 190, noonUTC);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_EQ(rows("SELECT price FROM companies"), (Rows{{"190.0"}}));
  // The same instant written at +02:00 is the same row.
  auto same = database::InsertPrice(db(), "AAPL", 191, noonUTC.In(7200));
  ASSERT_TRUE(same.has_value());
  // The replaced price keeps its row id, so an id handed out earlier stays valid.
  EXPECT_EQ(*same, *first);
  EXPECT_EQ(rows("SELECT id, price, date FROM prices"),
            (Rows{{std::to_string(*first), "191.0", "2024-05-01 12:00:00+00:00"}}));
  // An older price is stored but leaves the company's price alone.
  ASSERT_TRUE(database::InsertPrice(db(), "AAPL", 150, Time::FromCivil(2023, 1, 1, 0, 0, 0, 0, 0)));
  EXPECT_EQ(rows("SELECT price FROM companies"), (Rows{{"191.0"}}));
  // A price for a symbol without company touches no company.
  ASSERT_TRUE(database::InsertPrice(db(), "MSFT", 300, noonUTC));

  auto aapl = database::GetPrices(db(), "AAPL");
  ASSERT_TRUE(aapl.has_value());
  // Oldest first: the price of 2023 was stored last but is listed first.
  ASSERT_EQ(aapl->size(), 2u);
  EXPECT_EQ((*aapl)[0].Price, 150);
  EXPECT_EQ((*aapl)[1].Price, 191);
  EXPECT_EQ((*aapl)[1].Date, noonUTC);
  auto all = database::GetPrices(db());
  ASSERT_TRUE(all.has_value());
  std::vector<std::string> order;
  for (const auto& p : *all) order.push_back(p.Symbol);
  // Without a symbol the list goes by symbol, and AAPL's two rows stay together.
  EXPECT_EQ(order, (std::vector<std::string>{"AAPL", "AAPL", "MSFT"}));
}

TEST_F(MarketStoreTest, RatesListByCodeThenDate) {
  const Time jan = Time::FromCivil(2024, 1, 1, 0, 0, 0, 0, 0);
  const Time feb = Time::FromCivil(2024, 2, 1, 0, 0, 0, 0, 0);
  ASSERT_TRUE(database::InsertRate(db(), "EUR", 1.1, feb));
  ASSERT_TRUE(database::InsertRate(db(), "DKK", 0.15, jan));
  ASSERT_TRUE(database::InsertRate(db(), "EUR", 1.05, jan));
  // Same code and instant as the first insert, so the result is that row's id, 1, and not a fourth
  // id.
  auto replaced = database::InsertRate(db(), "EUR", 1.2, feb);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(*replaced, 1);
  auto rates = database::GetRates(db());
  ASSERT_TRUE(rates.has_value());
  std::vector<std::pair<std::string, double>> got;
  for (const auto& r : *rates) got.emplace_back(r.Code, r.Rate);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, double>>{{"DKK", 0.15}, {"EUR", 1.05}, {"EUR", 1.2}}));
}

TEST_F(MarketStoreTest, TradesWithFeesComeInDateOrderAndLeaveTheTradesRowAsBefore) {
  model::Trade t;
  t.Symbol = "AAPL";
  t.CurrencyCode = "USD";
  t.Shares = 10;
  t.Price = 150;
  // Later instant stored first; the second is earlier though its wall clock reads later.
  t.Date = Time::FromCivil(2024, 1, 2, 10, 0, 0, 0, 0);
  // The lambda sets the fee on a copy, so t itself keeps a zero fee for the second trade.
  auto a = database::InsertTrade(db(), [&] { auto f = t; f.Fee = 1.25; return f; }());
  ASSERT_TRUE(a.has_value()) << a.error().text;
  t.Date = Time::FromCivil(2024, 1, 2, 11, 0, 0, 0, 3 * 3600);  // 08:00 UTC
  t.Type = model::SellType;
  auto b = database::InsertTrade(db(), t);
  ASSERT_TRUE(b.has_value());
  // Only the first trade has a row here: a zero fee is not stored, and it reads back as 0 below.
  EXPECT_EQ(rows("SELECT trade_id, fee FROM trade_fees"), (Rows{{std::to_string(*a), "1.25"}}));
  // A trade keeps the offset it was entered with, here +03:00, whereas prices are written in UTC.
  // The order of trades can therefore not be taken from the stored text.
  EXPECT_EQ(rows("SELECT symbol, currency_code, shares, product, type, price, traded_at FROM trades ORDER BY id"),
            (Rows{{"AAPL", "USD", "10", "0", "0", "150.0", "2024-01-02 10:00:00+00:00"},
                  {"AAPL", "USD", "10", "0", "1", "150.0", "2024-01-02 11:00:00+03:00"}}));
  auto trades = database::ScanTrades(db(), database::TradeOrder::BySymbol);
  ASSERT_TRUE(trades.has_value());
  ASSERT_EQ(trades->size(), 2u);
  // 08:00 UTC comes before 10:00 UTC, so the trade stored second is listed first.
  EXPECT_EQ((*trades)[0].ID, *b);
  EXPECT_EQ((*trades)[0].Fee, 0);
  EXPECT_EQ((*trades)[1].ID, *a);
  EXPECT_EQ((*trades)[1].Fee, 1.25);
  // The plain trade list is unchanged by fees.
  auto plain = database::GetTrades(db());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->size(), 2u);
}

TEST_F(MarketStoreTest, FailedFeeInsertStoresNoTrade) {
  // Without this table the second step of storing a trade fails, after the trade itself was
  // accepted.
  exec("DROP TABLE trade_fees");
  model::Trade t;
  t.Symbol = "AAPL";
  t.CurrencyCode = "USD";
  t.Shares = 1;
  t.Price = 1;
  // The fee must not be zero: a zero fee stores no row in trade_fees, and the insert would then
  // have no reason to fail.
  auto failed = database::InsertTrade(db(), [&] { auto f = t; f.Fee = 2; return f; }());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "no such table: trade_fees");
  // The trade row written before the fee has to be undone with it.
  EXPECT_EQ(rows("SELECT count(*) FROM trades"), (Rows{{"0"}}));
}

TEST_F(MarketStoreTest, DividendsReadBackByPaymentDate) {
  exec("INSERT INTO dividends (symbol, currency_code, product, value, tax_amount, tax_rate, net_value, "
       "payment_date) VALUES "
       "('B', 'USD', 0, 2, 0.5, 0.25, 1.5, '2024-06-01 09:30:00+02:00'),"
       "('A', 'USD', 0, 1, 0, 0, 1, '2024-06-01 08:00:00+00:00')");
  auto dividends = database::GetDividends(db());
  ASSERT_TRUE(dividends.has_value());
  ASSERT_EQ(dividends->size(), 2u);
  // 09:30+02:00 is 07:30 UTC, before 08:00 UTC.
  EXPECT_EQ((*dividends)[0].Symbol, "B");
  EXPECT_EQ((*dividends)[0].TaxAmount, 0.5);
  EXPECT_EQ((*dividends)[0].NetValue, 1.5);
  // The instant decides the order, but the offset as written, two hours or 7200 seconds, is still
  // there after reading.
  EXPECT_EQ((*dividends)[0].PaymentDate.Offset(), 7200);
  EXPECT_EQ((*dividends)[1].Symbol, "A");
}

}  // namespace

namespace {

// The four rows lie within two seconds: 1700000000 is 22:13:20 UTC, B is one second before it and
// C one second after. D is the same number times 1000, read as milliseconds, and so equals A.
TEST_F(MarketStoreTest, DatedTradesReadEveryTimeFormAndRefuseARealOne) {
  // Seconds, text without offset (UTC), text with Z, and milliseconds.
  exec("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) VALUES "
       "('A', 'USD', 1, 0, 0, 1, 1700000000),"
       "('B', 'USD', 1, 0, 0, 1, '2023-11-14 22:13:19'),"
       "('C', 'USD', 1, 0, 0, 1, '2023-11-14T22:13:21Z'),"
       "('D', 'USD', 1, 0, 0, 1, 1700000000000)");
  auto dated = database::ScanTrades(db(), database::TradeOrder::ByDate);
  ASSERT_TRUE(dated.has_value()) << dated.error().text;
  std::vector<std::string> order;
  for (const auto& t : *dated) order.push_back(t.Symbol);
  // A and D are the same instant: by id.
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "D", "C"}));

  exec("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) VALUES "
       "('E', 'USD', 1, 0, 0, 1, 1.5)");
  // One unreadable time fails the whole scan; the four good rows are not returned without it.
  auto refused = database::ScanTrades(db(), database::TradeOrder::ByDate);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "traded_at: not a time");
}

}  // namespace

namespace {

TEST_F(MarketStoreTest, TradesBySymbolKeepEachSymbolInDateOrder) {
  // The share counts 1 to 6 equal the row ids, so the lists below can be read as lists of ids.
  exec("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) VALUES "
       "('B', 'USD', 1, 0, 0, 1, '2024-03-01 00:00:00+00:00'),"
       "('A', 'USD', 2, 0, 0, 1, '2024-02-01 00:00:00+00:00'),"
       "('B', 'USD', 3, 0, 0, 1, '2024-01-01 00:00:00+00:00'),"
       "('A', 'EUR', 4, 0, 0, 1, '2024-01-01 00:00:00+00:00'),"
       "('B', 'USD', 5, 0, 0, 1, '2024-01-01 00:00:00+00:00')");
  // Stored last but dated first of all, and the only trade with a fee, so its place in each result
  // is easy to follow.
  ASSERT_TRUE(database::InsertTrade(db(), [] {
    model::Trade t;
    t.Symbol = "A";
    t.CurrencyCode = "USD";
    t.Shares = 6;
    t.Price = 1;
    t.Date = Time::FromCivil(2023, 1, 1, 0, 0, 0, 0, 0);
    t.Fee = 0.5;
    return t;
  }()));
  // B leads because the lowest id is a B, even though the earliest date belongs to A. Within a
  // symbol the date decides.
  auto grouped = database::ScanTrades(db(), database::TradeOrder::BySymbol);
  ASSERT_TRUE(grouped.has_value()) << grouped.error().text;
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& t : *grouped) got.emplace_back(t.Symbol, *t.Shares.AsWhole());
  // Symbols in the order they first occur; equal dates by id (3 before 5).
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"B", 3}, {"B", 5}, {"B", 1}, {"A", 6}, {"A", 4}, {"A", 2}}));
  // Index 3 is A's trade of 6 shares: the fee has to stay with its trade when the rows are
  // regrouped.
  EXPECT_EQ((*grouped)[3].Fee, 0.5);
  // A's trade in EUR sits among those in USD, since the grouping goes by symbol and not by
  // currency.
  EXPECT_EQ((*grouped)[4].CurrencyCode, "EUR");
  // The full order interleaves them.
  auto dated = database::ScanTrades(db(), database::TradeOrder::ByDate);
  ASSERT_TRUE(dated.has_value());
  std::vector<int64_t> shares;
  for (const auto& t : *dated) shares.push_back(*t.Shares.AsWhole());
  // First the trade of 2023, then the three of 1 January 2024 by id (3, 4, 5), then February and
  // March.
  EXPECT_EQ(shares, (std::vector<int64_t>{6, 3, 4, 5, 2, 1}));
}

}  // namespace
