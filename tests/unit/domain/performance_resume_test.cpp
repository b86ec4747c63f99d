// A measurement that takes up the state an earlier one kept must give the
// bytes of one from scratch: random histories over one group a symbol,
// changed between measurements mostly after the kept instant (a trade
// added today) and now and then before it, with windows, steps and kept
// instants that move.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/performance_handler.h"
#include "domain/performance.h"

namespace {

using domain::PerformanceInput;
using domain::TradeGroup;
using platform::timetext::Time;

Time day(int n, int hour = 12) { return Time::FromCivil(2024, 1, 1 + n, hour, 0, 0, 0, 0); }
Time later(const Time& t, int64_t seconds) { return Time::FromUnix(t.Unix() + seconds, 0, 0); }

struct History {
  PerformanceInput rest;  // all but the trades
  std::shared_ptr<const void> token = std::make_shared<int>(0);
  std::map<std::string, std::vector<model::Trade>> trades;
  std::map<std::string, TradeGroup> groups;  // the lists as last handed out
  std::vector<std::string> order{"AAA", "BBB", "CCC", "DDD"};
  int64_t nextID = 1;
  std::mt19937 rnd;

  bool unconvertible = false;  // now and then a trade in a currency without a rate

  explicit History(unsigned seed) : rnd(seed), unconvertible(seed % 3 == 0) {
    rest.BaseCurrency = "USD";
    for (int d = 0; d < 200; d += 9) rest.Rates.push_back(model::ExchangeRate{0, "EUR", 1.05 + d / 1000.0, day(d)});
    rest.Rates.push_back(model::ExchangeRate{0, "CHF", 1.1, day(40)});  // none before: some values unknown
    const char* codes[] = {"USD", "EUR", "USD", "CHF"};
    for (int i = 0; i < 4; ++i) {
      rest.Companies.push_back(model::Company{.ID = i + 1, .Symbol = order[i], .CurrencyCode = codes[i]});
      for (int d = 5; d < 200; d += 11 + i) {
        rest.Prices.push_back(model::StoredPrice{0, order[i], 10.0 + pick(300) / 10.0, day(d, 0)});
      }
    }
    rest.Splits.push_back(model::Split{.ID = 1, .Symbol = "AAA", .Date = day(35), .From = 1, .To = 2});
    rest.Splits.push_back(model::Split{.ID = 2, .Symbol = "DDD", .Date = day(120), .From = 3, .To = 1});
    model::Dividend d{.Symbol = "BBB", .CurrencyCode = "EUR", .Value = 4, .PaymentDate = day(45), .NetValue = 3.5};
    d.AccountID = 1;
    rest.Dividends.push_back(d);
    rest.Accounts = {model::Account{.ID = 1, .Name = "Broker", .CurrencyCode = "USD", .Cash = true, .Default = true},
                     model::Account{.ID = 2, .Name = "Pension", .CurrencyCode = "EUR", .Cash = false}};
    rest.Cash.push_back(model::CashEntry{.ID = 1, .AccountID = 1, .Amount = 10000, .CurrencyCode = "USD", .Date = day(0)});
    rest.Cash.push_back(model::CashEntry{
        .ID = 2, .AccountID = 1, .Type = model::CashType::Withdrawal, .Amount = 900, .CurrencyCode = "USD", .Date = day(90)});
    for (int n = 0; n < 40; ++n) add(trade(day(pick(150), pick(24))));
  }

  int pick(int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); }

  model::Trade trade(const Time& at) {
    model::Trade t;
    t.ID = nextID++;
    t.Symbol = order[static_cast<size_t>(pick(static_cast<int>(order.size())))];
    t.CurrencyCode = t.Symbol == "BBB" ? "EUR" : (t.Symbol == "DDD" ? "CHF" : "USD");
    if (unconvertible && pick(40) == 0) t.CurrencyCode = "GBP";
    t.Type = pick(3) == 0 ? model::SellType : model::BuyType;
    t.Shares = model::Quantity(static_cast<int64_t>(1 + pick(20)));
    t.Price = 5.0 + pick(400) / 10.0;
    t.Fee = pick(2) == 0 ? 1.25 : 0;
    t.Date = at;
    t.AccountID = 1 + pick(2);
    return t;
  }

  void add(model::Trade t) {
    auto& list = trades[t.Symbol];
    list.push_back(std::move(t));
    std::stable_sort(list.begin(), list.end(), [](const model::Trade& a, const model::Trade& b) {
      const auto c = a.Date.CompareInstant(b.Date);
      return c != 0 ? c < 0 : a.ID < b.ID;
    });
    groups.erase(list.front().Symbol);
  }

  // One change, dated after `kept` most of the time.
  std::string change(const Time& kept) {
    const int64_t keptDay = (kept.Unix() - day(0, 0).Unix()) / 86400;
    switch (pick(10)) {
      case 0: {  // a trade anywhere
        add(trade(day(pick(200), pick(24))));
        return "trade anywhere";
      }
      case 1: {  // a trade removed
        auto& list = trades[order[static_cast<size_t>(pick(4))]];
        if (list.empty()) return "nothing removed";
        const std::string symbol = list.front().Symbol;
        list.erase(list.begin() + pick(static_cast<int>(list.size())));
        groups.erase(symbol);
        return "trade removed";
      }
      case 2: {  // a symbol traded for the first time, mostly after the kept instant
        const std::string symbol = "N" + std::to_string(order.size());
        order.insert(order.begin() + pick(static_cast<int>(order.size()) + 1), symbol);
        model::Trade t = trade(day(pick(3) == 0 ? pick(static_cast<int>(keptDay) + 1)
                                               : static_cast<int>(keptDay) + 1 + pick(5),
                                   pick(24)));
        t.Symbol = symbol;
        t.CurrencyCode = "USD";
        t.Type = model::BuyType;
        add(std::move(t));
        return "new symbol " + symbol;
      }
      case 3: {  // another price: the other lists change
        rest.Prices.push_back(model::StoredPrice{0, "CCC", 77, day(pick(200), 6)});
        token = std::make_shared<int>(0);
        return "price";
      }
      case 4: {  // the same lists given again
        groups.clear();
        return "same trades, new lists";
      }
      default: {  // a trade dated after the kept instant, the usual case
        add(trade(day(static_cast<int>(keptDay) + 1 + pick(10), pick(24))));
        return "trade after";
      }
    }
  }

  PerformanceInput input(const Time& to, domain::returns::Step step, std::optional<Time> from) {
    PerformanceInput in = rest;
    in.ListsToken = token;
    in.To = to;
    in.Step = step;
    in.From = from;
    for (const std::string& s : order) {
      auto& g = groups[s];
      if (!g) g = std::make_shared<const std::vector<model::Trade>>(trades[s]);
      in.Groups.push_back(g);
    }
    return in;
  }
};

std::string encoded(const platform::Result<domain::PerformanceReport>& r) {
  if (!r) return "error: " + r.error().text;
  auto text = api::EncodePerformance(*r);
  return text ? *text : "error: " + text.error().text;
}

TEST(PerformanceResume, TakingUpAKeptStateGivesTheBytesOfAMeasurementFromScratch) {
  int resumed = 0, measured = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    History h(seed);
    // Two windows, each with its own kept state, as two readers would have.
    struct Window {
      domain::returns::Step step;
      std::optional<Time> from;
      std::shared_ptr<const domain::PerformanceCheckpoint> kept;
    } windows[] = {{domain::returns::Step::Week, std::nullopt, nullptr},
                   {domain::returns::Step::Day, day(20, 0), nullptr}};
    Time keep = day(100);
    std::string done;
    for (int i = 0; i < 25; ++i) {
      Window& w = windows[h.pick(2)];
      // The end and the kept instant move on, now and then back.
      keep = h.pick(5) == 0 ? day(30 + h.pick(150), h.pick(24)) : later(keep, 3600 * (1 + h.pick(30)));
      const Time to = h.pick(4) == 0 ? keep : later(keep, 86400 * h.pick(20));
      PerformanceInput scratch = h.input(to, w.step, w.from);
      PerformanceInput taken = scratch;
      taken.KeepBefore = keep;
      taken.Resume = w.kept;
      const auto ours = domain::MeasurePerformance(taken);
      ASSERT_EQ(encoded(ours), encoded(domain::MeasurePerformance(scratch))) << "step " << i << ": " << done;
      ++measured;
      if (ours && ours->Resumed) ++resumed;
      if (ours && ours->Checkpoint) w.kept = ours->Checkpoint;
      done += h.change(keep) + ", ";
    }
  }
  // Most measurements must have started from a kept state, or the test
  // shows nothing about taking one up.
  EXPECT_GT(resumed, measured / 3) << resumed << " of " << measured;
}

}  // namespace
