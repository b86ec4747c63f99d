// Builds the input of a valuation or a performance measure row by row, for
// the tests of both. `Self` is the test's own builder (so that calls chain
// through its extra members); `Input` is anything with the Companies,
// Prices, Rates, Trades and Dividends lists.
#pragma once

#include <cstdint>

#include "model/company.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/timetext/time.h"

namespace test_inputs {

template <class Self, class Input>
struct InputBuilder {
  Input in;
  int64_t nextID = 1;

  Self& self() { return static_cast<Self&>(*this); }

  // A company with the next id; no stored price is added.
  Self& addCompany(const char* symbol, const char* code, double price = 0) {
    model::Company c;
    c.ID = static_cast<int64_t>(in.Companies.size()) + 1;
    c.Symbol = symbol;
    c.CurrencyCode = code;
    c.Price = price;
    in.Companies.push_back(c);
    return self();
  }
  Self& price(const char* symbol, double value, platform::timetext::Time at) {
    in.Prices.push_back(model::StoredPrice{0, symbol, value, at});
    return self();
  }
  Self& rate(const char* code, double value, platform::timetext::Time at) {
    in.Rates.push_back(model::ExchangeRate{0, code, value, at});
    return self();
  }
  Self& trade(const char* symbol, model::TradeType type, model::Quantity shares, double price,
              platform::timetext::Time at, double fee = 0, const char* code = "USD") {
    model::Trade t;
    t.ID = nextID++;
    t.Symbol = symbol;
    t.CurrencyCode = code;
    t.Shares = shares;
    t.Type = type;
    t.Price = price;
    t.Date = at;
    t.Fee = fee;
    in.Trades.push_back(t);
    return self();
  }
  // A dividend whose gross and net value are both `net`.
  Self& dividend(const char* symbol, double net, platform::timetext::Time paid, const char* code = "USD") {
    model::Dividend d;
    d.Symbol = symbol;
    d.CurrencyCode = code;
    d.NetValue = net;
    d.Value = net;
    d.PaymentDate = paid;
    in.Dividends.push_back(d);
    return self();
  }
};

}  // namespace test_inputs
