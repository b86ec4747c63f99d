/*
 * Checks the bounds on text, amounts, prices and dates, first through the single check functions
 * and then through the CheckLimits methods of the trade, company and currency records. The tests
 * probe values inside and outside the bounds and compare the error text, which begins with the
 * field's name or, for dates, is the same whichever date field is wrong.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/company.h"
#include "model/currency.h"
#include "model/limits.h"
#include "model/trade.h"

namespace {

TEST(Limits, TextUpTo256Bytes) {
  EXPECT_TRUE(model::CheckText("symbol", std::string(256, 'a')));
  auto st = model::CheckText("symbol", std::string(257, 'a'));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "symbol is too long");
}

TEST(Limits, AmountsFiniteAndBelow1e12) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double ok : {0.0, -0.0, 1.5, 999999999999.0, -999999999999.0, 1e-300}) {
    EXPECT_TRUE(model::CheckAmount("price", ok)) << ok;
  }
  // NaN compares false with any number, so a check that merely looks for values at or above 1e12
  // would let it through.
  for (double bad : {1e12, -1e12, 1e308, inf, -inf, std::nan("")}) {
    auto st = model::CheckAmount("price", bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().text, "price is out of range");
  }
}

// The lower bound is on size, not sign: 0 and -1 pass, 1e-9 is accepted and 9.99e-10 is refused.
TEST(Limits, PricesAndRatesHaveALowerBound) {
  for (double ok : {0.0, -1.0, 1e-9, 2.5, 999999999999.0}) {
    EXPECT_TRUE(model::CheckPrice("rate", ok)) << ok;
  }
  for (double bad : {1e-300, 9.99e-10, 5e-324, 1e12}) {
    auto st = model::CheckPrice("rate", bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().text, "rate is out of range");
  }
}

TEST(Limits, DatesFrom1900To2199) {
  using platform::timetext::Time;
  const int east = 2 * 3600;
  // A default Time passes, while year 0 below is refused. With its two-hour offset the last value
  // is 22:30 on 31 December 1899 in UTC, yet it passes since its written year is 1900.
  for (const Time& ok : {Time(), Time::FromCivil(1900, 1, 1, 0, 0, 0, 0, 0),
                         Time::FromCivil(2199, 12, 31, 23, 59, 59, 0, 0),
                         // The date as written counts, whatever its offset.
                         Time::FromCivil(1900, 1, 1, 0, 30, 0, 0, east)}) {
    EXPECT_TRUE(model::CheckDate(ok));
  }
  for (const Time& bad : {Time::FromCivil(1899, 12, 31, 23, 59, 59, 0, 0),
                          Time::FromCivil(2200, 1, 1, 0, 0, 0, 0, 0), Time::FromCivil(0, 1, 1, 0, 0, 0, 0, 0),
                          Time::FromCivil(9999, 12, 31, 0, 0, 0, 0, 0)}) {
    auto st = model::CheckDate(bad);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text, "date out of range");
  }
  EXPECT_FALSE(model::CheckYear(0));
  EXPECT_TRUE(model::CheckYear(2024));
}

TEST(Limits, RecordsNameTheFirstFieldOutOfBounds) {
  model::AddTradeRequest trade;
  trade.Symbol = "A";
  trade.Shares = 1;
  trade.Price = 1;
  trade.CurrencyCode = "USD";
  // The base trade must pass, or the cases below could fail for a reason other than the field they
  // change.
  EXPECT_TRUE(trade.CheckLimits());
  struct Case {
    model::AddTradeRequest req;
    std::string message;
  };
  std::vector<Case> cases;
  // Copies the valid trade, spoils one field and stores the copy with the message expected for it.
  auto with = [&](auto change, std::string message) {
    auto r = trade;
    change(r);
    cases.push_back({r, std::move(message)});
  };
  with([](auto& r) { r.Symbol.assign(300, 'x'); }, "symbol is too long");
  with([](auto& r) { r.CurrencyCode.assign(300, 'x'); }, "currency_code is too long");
  // This is 1e12 as a whole number: the bound itself is already out of range.
  with([](auto& r) { r.Shares = 1000000000000; }, "shares is out of range");
  with([](auto& r) { r.Price = 1e308; }, "price is out of range");
  with([](auto& r) { r.Price = 1e-300; }, "price is out of range");
  with([](auto& r) { r.Date = platform::timetext::Time::FromCivil(1899, 12, 31, 0, 0, 0, 0, 0); }, "date out of range");
  with([](auto& r) { r.PaymentDate = platform::timetext::Time::FromCivil(2200, 1, 1, 0, 0, 0, 0, 0); },
       "date out of range");
  with([](auto& r) { r.TaxAmount = 1e12; }, "tax_amount is out of range");
  with([](auto& r) { r.TaxRate = -1e12; }, "tax_rate is out of range");
  with([](auto& r) { r.NetValue = std::numeric_limits<double>::infinity(); }, "net_value is out of range");
  for (const auto& c : cases) {
    auto st = c.req.CheckLimits();
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error().text, c.message);
  }

  model::CompanyInput company{.Symbol = "A", .SharesOutstanding = 5, .Price = 1, .CurrencyCode = "USD"};
  EXPECT_TRUE(company.CheckLimits());
  company.SharesOutstanding = 10000000000000;
  EXPECT_EQ(company.CheckLimits().error().text, "shares_outstanding is out of range");
  // Puts the share count back in range, so that the price is the one field left to be named.
  company.SharesOutstanding = 5;
  company.Price = 1e-10;
  EXPECT_EQ(company.CheckLimits().error().text, "price is out of range");

  model::CurrencyInput currency{.Code = "USD", .Name = std::string(257, 'n')};
  EXPECT_EQ(currency.CheckLimits().error().text, "name is too long");
}

}  // namespace
