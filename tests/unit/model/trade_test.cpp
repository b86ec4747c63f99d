/*
 * Checks how a trade request is validated and then converted, and how a revenue category is
 * validated. Validation gives back a single message, so where two fields are wrong the tables also
 * pin which check comes first. Type picks the conversion: 0 and 1 become a trade, 2 becomes a
 * dividend, and either converter returns an error for the types it does not handle. The request
 * tests start from one valid request and change only the fields they are about.
 */
#include "model/trade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/revenue.h"

namespace {

using model::AddTradeRequest;
using platform::timetext::Time;

// A fixed clock, 10:30:00 UTC, passed to Validate so that the boundary cases can sit one
// nanosecond away from it.
const Time kNow = Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 0);

// A request that passes every check; cases change one or two fields.
AddTradeRequest validRequest() {
  AddTradeRequest r;
  r.Symbol = "AAPL";
  r.Shares = 10;
  r.Product = 0;
  r.Type = 0;
  r.Price = 150.25;
  r.CurrencyCode = "USD";
  // 09:00 at one hour east is 08:00 UTC, two weeks before kNow. The offset is not zero, so the
  // conversion tests can notice a date whose offset got lost.
  r.Date = Time::FromCivil(2024, 3, 1, 9, 0, 0, 0, 3600);
  return r;
}

// One row changes the valid request through a plain function pointer, so the lambdas in the table
// cannot capture; they can still use kNow because it has static storage.
struct ValidateCase {
  std::string name;
  void (*change)(AddTradeRequest&);
  std::string want;  // empty: passes
};

// Dates are compared as instants, not as wall clocks. 01:00 on 1 January of year 1 at +01:00 is
// the same instant as Time(), so it counts as no date at all, and kNow passes at any of the
// offsets tried. The future starts right after now: an equal instant passes, one nanosecond more
// fails. Validation also lets a blank symbol, an unknown type and a dividend without a payment
// date through, so callers must not take a passing request as proof of those.
TEST(AddTradeRequestValidate, ChecksInOrder) {
  const std::vector<ValidateCase> cases = {
      {"valid", [](AddTradeRequest&) {}, ""},
      {"empty symbol", [](AddTradeRequest& r) { r.Symbol = ""; }, "empty Symbol string"},
      {"empty symbol and zero shares wins symbol",
       [](AddTradeRequest& r) { r.Symbol = ""; r.Shares = 0; }, "empty Symbol string"},
      {"blank symbol is not trimmed", [](AddTradeRequest& r) { r.Symbol = "   "; }, ""},
      {"zero shares", [](AddTradeRequest& r) { r.Shares = 0; }, "shares must be a positive integer"},
      {"zero shares on dividend", [](AddTradeRequest& r) { r.Shares = 0; r.Type = 2; },
       "shares must be a positive integer"},
      {"negative shares", [](AddTradeRequest& r) { r.Shares = -3; }, "shares must be a positive integer"},
      {"product 3 passes", [](AddTradeRequest& r) { r.Product = 3; }, ""},
      {"product 4 (bond)", [](AddTradeRequest& r) { r.Product = 4; }, "product must be between 0 and 3"},
      {"product -1", [](AddTradeRequest& r) { r.Product = -1; }, "product must be between 0 and 3"},
      {"zero price", [](AddTradeRequest& r) { r.Price = 0; }, "price must be a positive number"},
      {"negative price", [](AddTradeRequest& r) { r.Price = -1; }, "price must be a positive number"},
      {"price 0.01 passes", [](AddTradeRequest& r) { r.Price = 0.01; }, ""},
      {"no currency", [](AddTradeRequest& r) { r.CurrencyCode = ""; }, "currency is required"},
      {"no date", [](AddTradeRequest& r) { r.Date = Time(); }, "date is required"},
      {"zero instant at another offset",
       [](AddTradeRequest& r) { r.Date = Time().In(2 * 3600); }, "date is required"},
      {"zero instant written at +01:00",
       [](AddTradeRequest& r) { r.Date = Time::FromCivil(1, 1, 1, 1, 0, 0, 0, 3600); },
       "date is required"},
      {"dividend with payment date but no date",
       [](AddTradeRequest& r) {
         // The payment date does not stand in for Date, which a dividend needs as well.
         r.Type = 2;
         r.Date = Time();
         r.PaymentDate = Time::FromCivil(2024, 3, 1, 0, 0, 0, 0, 0);
       },
       "date is required"},
      {"dividend without payment date passes", [](AddTradeRequest& r) { r.Type = 2; }, ""},
      {"one second in the future",
       [](AddTradeRequest& r) { r.Date = Time::FromUnix(kNow.Unix() + 1, 0); },
       "date cannot be in the future"},
      {"one nanosecond in the future",
       [](AddTradeRequest& r) { r.Date = Time::FromUnix(kNow.Unix(), 1); },
       "date cannot be in the future"},
      {"same instant as now passes", [](AddTradeRequest& r) { r.Date = kNow; }, ""},
      {"same instant at another offset passes",
       [](AddTradeRequest& r) { r.Date = kNow.In(-5 * 3600); }, ""},
      {"future in wall clock but past as instant",
       // 11:00 at +02:00 is 09:00 UTC, before now.
       [](AddTradeRequest& r) { r.Date = Time::FromCivil(2024, 3, 15, 11, 0, 0, 0, 7200); }, ""},
      {"unknown type is not examined", [](AddTradeRequest& r) { r.Type = 9; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request for each row, so that one row's change cannot leak into the next.
    AddTradeRequest r = validRequest();
    c.change(r);
    const platform::Status got = r.Validate(kNow);
    if (c.want.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(got.has_value()) << got.error().text;
    } else {
      // Must be an ASSERT: reading error() below is valid only if there is no value.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text, c.want);
    }
  }
}

// Without an argument Validate measures against the current time. The date lies a full hour ahead,
// so the moments that pass between building the request and the two calls cannot make it a past
// one.
TEST(AddTradeRequestValidate, DefaultClockRejectsFuture) {
  AddTradeRequest r = validRequest();
  r.Date = Time::FromUnix(Time::Now().Unix() + 3600, 0);
  ASSERT_FALSE(r.Validate().has_value());
  EXPECT_EQ(r.Validate().error().text, "date cannot be in the future");
}

// The payment date is set to 2020 so that a trade dated from the wrong field would fail the last
// check. Tax amount and payment date are filled in although the request is not a dividend, and the
// conversion must still succeed.
TEST(AddTradeRequestToTrade, CopiesTradeFields) {
  for (int64_t type : {0, 1}) {
    SCOPED_TRACE(type);
    AddTradeRequest r = validRequest();
    r.Type = type;
    r.Product = 2;
    r.TaxAmount = 1;
    r.PaymentDate = Time::FromCivil(2020, 1, 1, 0, 0, 0, 0, 0);
    auto t = r.ToTrade();
    ASSERT_TRUE(t.has_value()) << t.error().text;
    EXPECT_EQ(t->Symbol, "AAPL");
    EXPECT_EQ(t->CurrencyCode, "USD");
    EXPECT_EQ(t->Shares, 10);
    EXPECT_EQ(t->Product, model::OptionPutTrade);
    EXPECT_EQ(t->Type, type == 0 ? model::BuyType : model::SellType);
    EXPECT_DOUBLE_EQ(t->Price, 150.25);
    EXPECT_EQ(t->Date, r.Date);  // same instant and same offset
  }
}

// Type 2 is refused here even though it is a valid request type: dividends go through ToDividend.
// The conversion checks the type itself and does not rely on an earlier Validate.
TEST(AddTradeRequestToTrade, RefusesOtherTypes) {
  for (int64_t type : {2, 3, -1}) {
    SCOPED_TRACE(type);
    AddTradeRequest r = validRequest();
    r.Type = type;
    auto t = r.ToTrade();
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().text, "trade type is not buy or sell");
  }
}

// A dividend has no price of its own, so its value arrives in Price. The amounts fit together: 12%
// of 12.5 is 1.5, which leaves 11 net. The payment date differs from Date in both day and offset,
// which shows which of the two was taken.
TEST(AddTradeRequestToDividend, TakesValueFromPriceAndPaymentDate) {
  AddTradeRequest r = validRequest();
  r.Type = 2;
  r.Product = 3;
  r.Price = 12.5;
  r.TaxAmount = 1.5;
  r.TaxRate = 0.12;
  r.NetValue = 11;
  r.PaymentDate = Time::FromCivil(2024, 2, 20, 0, 0, 0, 0, -3600);
  auto d = r.ToDividend();
  ASSERT_TRUE(d.has_value()) << d.error().text;
  EXPECT_EQ(d->Symbol, "AAPL");
  EXPECT_EQ(d->CurrencyCode, "USD");
  EXPECT_EQ(d->Product, model::CurrencyTrade);
  EXPECT_DOUBLE_EQ(d->Value, 12.5);
  EXPECT_EQ(d->PaymentDate, r.PaymentDate);
  EXPECT_FALSE(d->PaymentDate == r.Date);
  EXPECT_DOUBLE_EQ(d->TaxAmount, 1.5);
  EXPECT_DOUBLE_EQ(d->TaxRate, 0.12);
  EXPECT_DOUBLE_EQ(d->NetValue, 11);
}

// Validation accepts a dividend without a payment date, and the conversion leaves it zero instead
// of falling back on Date. Code that uses the dividend has to expect a zero payment date.
TEST(AddTradeRequestToDividend, MissingPaymentDateStaysZero) {
  AddTradeRequest r = validRequest();
  r.Type = 2;
  ASSERT_TRUE(r.Validate(kNow).has_value());
  auto d = r.ToDividend();
  ASSERT_TRUE(d.has_value()) << d.error().text;
  EXPECT_TRUE(d->PaymentDate.IsZero());
}

TEST(AddTradeRequestToDividend, RefusesOtherTypes) {
  for (int64_t type : {0, 1, 3}) {
    SCOPED_TRACE(type);
    AddTradeRequest r = validRequest();
    r.Type = type;
    auto d = r.ToDividend();
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().text, "trade type is not a dividend");
  }
}

// The order is ID, then name, then company. With everything empty, checkID decides between "No ID
// Set" and "No Name found"; a missing company shows up only once the name is there. Turning
// checkID off lets a category with ID 0 pass, as one has before it is stored.
TEST(RevenueCategoryValidate, ChecksInOrder) {
  struct Case {
    model::RevenueCategory cat;
    bool checkID;
    std::string want;  // empty: passes
  };
  const std::vector<Case> cases = {
      {{0, 0, std::nullopt, ""}, true, "No ID Set"},
      {{0, 0, std::nullopt, ""}, false, "No Name found"},
      {{0, 0, std::nullopt, "Cloud"}, false, "No Company Set"},
      {{0, 3, std::nullopt, "Cloud"}, false, ""},
      {{0, 3, std::nullopt, "Cloud"}, true, "No ID Set"},
      {{7, 3, 99, "Cloud"}, true, ""},  // the parent is not looked at here
      {{7, 3, std::nullopt, ""}, true, "No Name found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cat.Name + (c.checkID ? " checkID" : ""));
    const platform::Status got = c.cat.Validate(c.checkID);
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().text;
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text, c.want);
    }
  }
}

}  // namespace
