// Accounts and cash in the valuation and the returns: the worked example
// of a cash account, and the same trades in an account without cash.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "domain/input_builder.h"
#include "domain/performance.h"
#include "domain/valuation.h"

namespace {

using model::BuyType;
using model::CashType;
using platform::timetext::Time;

Time at(int y, int m, int d, int h = 0, int min = 0, int s = 0) { return Time::FromCivil(y, m, d, h, min, s, 0, 0); }

constexpr int64_t kMain = 1;
constexpr int64_t kBroker = 2;

template <class Input>
struct Builder : test_inputs::InputBuilder<Builder<Input>, Input> {
  Builder& cash(int64_t account, CashType type, double amount, Time when) {
    model::CashEntry e;
    e.ID = static_cast<int64_t>(this->in.Cash.size()) + 1;
    e.AccountID = account;
    e.Type = type;
    e.Amount = amount;
    e.CurrencyCode = "EUR";
    e.Date = when;
    this->in.Cash.push_back(e);
    return *this;
  }
};

// Base EUR; "Broker" (EUR) tracks its cash: deposit 10,000; buy 50 SAP @120
// fee 5; dividend 130 gross, 20 tax, 110 net; interest 12.50; price 130;
// withdrawal 1,000; price 150. `account` holds the trades, and the cash
// entries when it is the broker.
template <class Input>
Input workedExample(int64_t account, bool brokerTracksCash = true) {
  Builder<Input> b;
  b.in.BaseCurrency = "EUR";
  b.addCompany("SAP", "EUR")
      .trade("SAP", BuyType, 50, 120, at(2024, 1, 3, 10), 5, "EUR")
      .price("SAP", 130, at(2024, 7, 1))
      .price("SAP", 150, at(2024, 12, 31));
  b.in.Trades.back().AccountID = account;
  model::Dividend d;
  d.Symbol = "SAP";
  d.CurrencyCode = "EUR";
  d.Value = 130;
  d.TaxAmount = 20;
  d.NetValue = 110;
  d.PaymentDate = at(2024, 5, 15);
  d.AccountID = account;
  b.in.Dividends.push_back(d);
  if (account == kBroker) {
    b.cash(kBroker, CashType::Deposit, 10000, at(2024, 1, 2, 9))
        .cash(kBroker, CashType::Interest, 12.5, at(2024, 6, 30))
        .cash(kBroker, CashType::Withdrawal, 1000, at(2024, 7, 1, 12));
  }
  b.in.Accounts = {model::Account{kBroker, "Broker", "EUR", brokerTracksCash, false},
                   model::Account{kMain, "Main", "EUR", false, true}};
  return b.in;
}

const Time kTo = at(2024, 12, 31, 23, 59, 59);

TEST(Accounts, CashAccountWorkedExampleValuation) {
  auto in = workedExample<domain::ValuationInput>(kBroker);
  in.Date = kTo;
  const domain::Valuation v = domain::Value(std::move(in));
  ASSERT_TRUE(v.Totals.Cash.has_value());
  EXPECT_NEAR(*v.Totals.Cash, 3117.50, 1e-9);
  EXPECT_NEAR(v.Totals.MarketValue, 7500.00, 1e-9);
  ASSERT_TRUE(v.Totals.NetWorth.has_value());
  EXPECT_NEAR(*v.Totals.NetWorth, 10617.50, 1e-9);
  EXPECT_NEAR(v.Totals.Interest, 12.50, 1e-9);
  EXPECT_NEAR(v.Totals.AccountCosts, 0, 1e-9);
  // Unrealized 7500 - 6005, dividends 110, interest 12.50.
  EXPECT_NEAR(v.Totals.TotalReturn, 1495 + 110 + 12.5, 1e-9);
  ASSERT_EQ(v.Accounts.size(), 2u);
  const domain::AccountValue& broker = v.Accounts[0];
  EXPECT_EQ(broker.Name, "Broker");
  ASSERT_EQ(broker.Cash.size(), 1u);
  EXPECT_NEAR(broker.Cash.at("EUR"), 3117.50, 1e-9);
  EXPECT_NEAR(broker.MarketValueBase, 7500, 1e-9);
  ASSERT_TRUE(broker.NetWorthBase.has_value());
  EXPECT_NEAR(*broker.NetWorthBase, 10617.50, 1e-9);
  const domain::AccountValue& main = v.Accounts[1];
  EXPECT_FALSE(main.CashBase.has_value());
  EXPECT_EQ(main.MarketValueBase, 0);
}

TEST(Accounts, CashAccountWorkedExampleReturns) {
  auto in = workedExample<domain::PerformanceInput>(kBroker);
  in.To = kTo;
  in.Step = domain::returns::Step::Month;
  auto r = domain::MeasurePerformance(in);
  ASSERT_TRUE(r.has_value()) << r.error().text;
  ASSERT_TRUE(r->From.has_value());
  EXPECT_EQ(*r->From, at(2024, 1, 2, 9));  // the deposit, before the first trade
  ASSERT_TRUE(r->Figures.timeWeightedPercent && r->Figures.moneyWeightedPercent && r->Figures.simplePercent);
  EXPECT_NEAR(*r->Figures.timeWeightedPercent, 17.21, 0.005);
  EXPECT_NEAR(*r->Figures.moneyWeightedPercent, 17.02, 0.005);
  EXPECT_NEAR(*r->Figures.simplePercent, 16.175, 0.001);
  ASSERT_TRUE(r->Figures.series.back().value.has_value());
  EXPECT_NEAR(*r->Figures.series.back().value, 10617.50, 1e-9);
  EXPECT_NEAR(r->Figures.series.back().netInvested, 9000, 1e-9);
}

// The same trades in an account without cash, or with no accounts at all,
// give today's figures: buys in, dividends out.
TEST(Accounts, WithoutCashTrackingTheFiguresStayAsTheyWere) {
  for (const int64_t account : {kMain, kBroker}) {
    auto plain = workedExample<domain::PerformanceInput>(account, false);
    plain.Cash.clear();
    plain.To = kTo;
    auto bare = plain;
    bare.Accounts.clear();
    auto withAccounts = domain::MeasurePerformance(plain);
    auto without = domain::MeasurePerformance(bare);
    ASSERT_TRUE(withAccounts && without);
    EXPECT_EQ(withAccounts->From->Unix(), at(2024, 1, 3, 10).Unix());
    EXPECT_EQ(withAccounts->Figures.timeWeightedPercent, without->Figures.timeWeightedPercent);
    EXPECT_EQ(withAccounts->Figures.moneyWeightedPercent, without->Figures.moneyWeightedPercent);
    EXPECT_EQ(withAccounts->Figures.simplePercent, without->Figures.simplePercent);
    // (7500 + 110 - 6005) / 6005
    ASSERT_TRUE(withAccounts->Figures.simplePercent);
    EXPECT_NEAR(*withAccounts->Figures.simplePercent, (7500.0 + 110 - 6005) / 6005 * 100, 1e-9);

    auto value = workedExample<domain::ValuationInput>(account, false);
    value.Cash.clear();
    value.Date = kTo;
    auto bareValue = value;
    bareValue.Accounts.clear();
    const domain::Valuation v = domain::Value(std::move(value));
    const domain::Valuation w = domain::Value(std::move(bareValue));
    EXPECT_EQ(v.Totals.TotalReturn, w.Totals.TotalReturn);
    EXPECT_EQ(v.Totals.MarketValue, w.Totals.MarketValue);
    EXPECT_EQ(v.Totals.Cash, std::optional<double>(0.0));
    EXPECT_EQ(v.Totals.NetWorth, std::optional<double>(v.Totals.MarketValue));
  }
}

// Trades split over two accounts: each account's market value is its own
// shares' value, and together they make the portfolio's.
TEST(Accounts, MarketValueByAccount) {
  auto in = workedExample<domain::ValuationInput>(kBroker);
  in.Trades.push_back(in.Trades.back());
  in.Trades.back().ID = 2;
  in.Trades.back().Shares = model::Quantity(10);
  in.Trades.back().AccountID = kMain;
  in.Date = kTo;
  const domain::Valuation v = domain::Value(std::move(in));
  ASSERT_EQ(v.Accounts.size(), 2u);
  EXPECT_NEAR(v.Accounts[0].MarketValueBase, 7500, 1e-9);
  EXPECT_NEAR(v.Accounts[1].MarketValueBase, 1500, 1e-9);
  EXPECT_NEAR(v.Totals.MarketValue, 9000, 1e-9);
}

// Splits scale each account's shares at their instants: a trade at a
// split's instant is in post-split terms, a split after the last trade
// still counts, and symbols come interleaved in the list.
TEST(Accounts, SplitsScaleEachAccountsShares) {
  Builder<domain::ValuationInput> b;
  b.in.BaseCurrency = "EUR";
  b.addCompany("AAA", "EUR")
      .addCompany("BBB", "EUR")
      .trade("AAA", BuyType, 10, 5, at(2024, 1, 1), 0, "EUR")
      .trade("BBB", BuyType, 3, 30, at(2024, 1, 5), 0, "EUR")
      .trade("AAA", BuyType, 5, 6, at(2024, 3, 1), 0, "EUR")
      .trade("BBB", BuyType, 1, 12, at(2024, 6, 1), 0, "EUR")
      .trade("AAA", model::SellType, 4, 7, at(2024, 4, 1), 0, "EUR")
      .price("AAA", 10, at(2024, 12, 1))
      .price("BBB", 20, at(2024, 12, 1));
  const int64_t owner[] = {kMain, kBroker, kBroker, kMain, kMain};
  for (size_t i = 0; i < b.in.Trades.size(); ++i) b.in.Trades[i].AccountID = owner[i];
  b.in.Splits = {model::Split{1, "AAA", at(2024, 2, 1), 1, 2}, model::Split{2, "BBB", at(2024, 6, 1), 1, 3},
                 model::Split{3, "BBB", at(2024, 9, 1), 1, 2}};
  b.in.Accounts = {model::Account{kBroker, "Broker", "EUR", false, false},
                   model::Account{kMain, "Main", "EUR", false, true}};
  b.in.Date = kTo;
  const domain::Valuation v = domain::Value(std::move(b.in));
  ASSERT_EQ(v.Accounts.size(), 2u);
  // Broker: 5 AAA, 3 BBB x 3 x 2; Main: 10 AAA x 2 - 4, 1 BBB x 2.
  EXPECT_NEAR(v.Accounts[0].MarketValueBase, 5 * 10 + 18 * 20, 1e-9);
  EXPECT_NEAR(v.Accounts[1].MarketValueBase, 16 * 10 + 2 * 20, 1e-9);
  EXPECT_NEAR(v.Totals.MarketValue, 610, 1e-9);
}

// A balance whose currency has no rate leaves the cash unknown and names
// the currency; a negative balance (margin) is shown as it is.
TEST(Accounts, CashWithoutRateAndMargin) {
  auto in = workedExample<domain::ValuationInput>(kBroker);
  in.Cash.erase(in.Cash.begin());  // no deposit: the buy goes below zero
  in.Date = kTo;
  model::CashEntry usd;
  usd.AccountID = kBroker;
  usd.Type = CashType::Deposit;
  usd.Amount = 100;
  usd.CurrencyCode = "USD";
  usd.Date = at(2024, 2, 1);
  auto withUsd = in;
  withUsd.Cash.push_back(usd);
  const domain::Valuation margin = domain::Value(std::move(in));
  ASSERT_TRUE(margin.Totals.Cash.has_value());
  EXPECT_NEAR(*margin.Totals.Cash, -6005 + 110 + 12.5 - 1000, 1e-9);
  const domain::Valuation v = domain::Value(std::move(withUsd));
  EXPECT_FALSE(v.Totals.Cash.has_value());
  EXPECT_FALSE(v.Totals.NetWorth.has_value());
  EXPECT_EQ(v.MissingRates, std::vector<std::string>{"USD"});
  EXPECT_NEAR(v.Accounts[0].Cash.at("USD"), 100, 1e-9);
}

}  // namespace
