// A valuation over one group a symbol, taking up the folds of the one
// before, must give the bytes of a valuation over the same trades as one
// list: random histories, a walk of dates back and forth, and after each
// date one symbol's group replaced by a new list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/valuation_json.h"
#include "domain/valuation.h"

namespace {

using domain::TradeGroup;
using domain::Valuation;
using domain::ValuationInput;
using platform::timetext::Time;

Time day(int n) { return Time::FromCivil(2024, 1, 1 + n, 12, 0, 0, 0, 0); }

struct History {
  ValuationInput rest;  // all but the trades
  std::map<std::string, std::vector<model::Trade>> trades;
  std::vector<std::string> order;  // of the groups
  int64_t nextID = 1;
  std::mt19937 rnd;

  explicit History(unsigned seed) : rnd(seed) {
    rest.BaseCurrency = "USD";
    rest.WantSales = false;
    for (int d = 0; d < 120; d += 7) rest.Rates.push_back(model::ExchangeRate{0, "EUR", 1.05 + d / 1000.0, day(d)});
    // CHF gets rates only from day 40: earlier trades in it do not convert.
    rest.Rates.push_back(model::ExchangeRate{0, "CHF", 1.1, day(40)});
    const char* symbols[] = {"AAA", "BBB", "CCC", "DDD"};
    const char* codes[] = {"USD", "EUR", "USD", "CHF"};
    for (int i = 0; i < 4; ++i) {
      rest.Companies.push_back(model::Company{.ID = i + 1, .Symbol = symbols[i], .CurrencyCode = codes[i]});
      order.push_back(symbols[i]);
      trades[symbols[i]] = list(symbols[i]);
    }
    rest.Prices.push_back(model::StoredPrice{0, "AAA", 30, day(50)});
    rest.Prices.push_back(model::StoredPrice{0, "BBB", 20, day(25)});
    rest.Splits.push_back(model::Split{.ID = 1, .Symbol = "AAA", .Date = day(35), .From = 1, .To = 2});
    rest.Splits.push_back(model::Split{.ID = 2, .Symbol = "DDD", .Date = day(70), .From = 3, .To = 1});
    model::Dividend d{.Symbol = "BBB", .CurrencyCode = "EUR", .Value = 4, .PaymentDate = day(45), .NetValue = 3.5};
    d.AccountID = 1;
    rest.Dividends.push_back(d);
    rest.Accounts = {model::Account{.ID = 1, .Name = "Broker", .CurrencyCode = "USD", .Cash = true, .Default = true},
                     model::Account{.ID = 2, .Name = "Pension", .CurrencyCode = "EUR", .Cash = false}};
    rest.Cash.push_back(model::CashEntry{.ID = 1, .AccountID = 1, .Amount = 10000, .CurrencyCode = "USD", .Date = day(0)});
  }

  int pick(int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); }

  // A symbol's trades in date order, some sharing an instant.
  std::vector<model::Trade> list(const std::string& symbol) {
    std::vector<model::Trade> out;
    const std::string code = symbol == "DDD" ? "CHF" : (symbol == "BBB" && pick(2) ? "EUR" : "USD");
    int at = pick(10);
    for (int k = 0, n = 2 + pick(6); k < n; ++k) {
      model::Trade t;
      t.ID = nextID++;
      t.Symbol = symbol;
      // CCC trades partly in GBP, which has no rate: those prices do not convert.
      t.CurrencyCode = symbol == "CCC" && pick(2) ? "GBP" : code;
      t.Shares = *model::Quantity::FromDouble(1 + pick(40));
      t.Type = k > 0 && pick(3) == 0 ? model::SellType : model::BuyType;
      t.Price = 5 + pick(500) / 10.0;
      t.Fee = pick(3) * 0.5;
      t.Date = day(at);
      t.AccountID = 1 + pick(2);
      out.push_back(t);
      at += pick(3) == 0 ? 0 : 1 + pick(20);
    }
    return out;
  }

  ValuationInput flat(const Time& at) const {
    ValuationInput in = rest;
    in.Date = at;
    for (const std::string& s : order) in.Trades.insert(in.Trades.end(), trades.at(s).begin(), trades.at(s).end());
    return in;
  }
};

std::string bytes(const Valuation& v) {
  auto text = api::EncodeSummary(v);
  return text ? *text : "error: " + text.error().text;
}

TEST(ValuationGroups, TakingUpFoldsGivesTheBytesOfOneList) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    History h(seed);
    std::map<std::string, TradeGroup> groups;
    for (const auto& [symbol, list] : h.trades) groups[symbol] = std::make_shared<const std::vector<model::Trade>>(list);
    std::shared_ptr<const domain::SymbolFolds> folds;
    for (int step = 0; step < 12; ++step) {
      const Time at = day(h.pick(130));
      ValuationInput in = h.rest;
      in.Date = at;
      for (const std::string& s : h.order) in.Groups.push_back(groups.at(s));
      in.Folds = folds;
      const Valuation grouped = domain::Value(in);
      ASSERT_TRUE(grouped.Folds) << "seed " << seed;
      const std::string context = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      ASSERT_EQ(bytes(grouped), bytes(domain::Value(h.flat(at)))) << context;
      folds = grouped.Folds;
      // One symbol's trades change: a new list, the others stay the same.
      const std::string& changed = h.order[static_cast<size_t>(h.pick(4))];
      h.trades[changed] = h.list(changed);
      groups[changed] = std::make_shared<const std::vector<model::Trade>>(h.trades[changed]);
    }
  }
}

// Groups that break the promise are still valued right: one out of date
// order is sorted, and two of the same symbol are read as one list.
TEST(ValuationGroups, GroupsOutOfOrderOrOfOneSymbolTwice) {
  History h(7);
  const Time at = day(200);
  const std::string want = bytes(domain::Value(h.flat(at)));

  ValuationInput reversed = h.rest;
  reversed.Date = at;
  for (const std::string& s : h.order) {
    std::vector<model::Trade> list = h.trades.at(s);
    std::reverse(list.begin(), list.end());
    reversed.Groups.push_back(std::make_shared<const std::vector<model::Trade>>(list));
  }
  EXPECT_EQ(bytes(domain::Value(reversed)), want);

  ValuationInput twice = h.rest;
  twice.Date = at;
  for (const std::string& s : h.order) {
    const std::vector<model::Trade>& list = h.trades.at(s);
    const auto half = list.begin() + static_cast<ptrdiff_t>(list.size() / 2);
    twice.Groups.push_back(std::make_shared<const std::vector<model::Trade>>(list.begin(), half));
    twice.Groups.push_back(std::make_shared<const std::vector<model::Trade>>(half, list.end()));
  }
  EXPECT_EQ(bytes(domain::Value(twice)), want);
}

}  // namespace
