// Random sequences of writes through the service, each followed by a
// comparison with a rebuild and a read from scratch: the positions a write
// folds for its symbols alone, and the valuation read from the kept
// snapshot, must give the bytes a full fold of a copy of the file gives.
// The positions' valuation is read again and again between writes, at the
// same date, at others on and beside the rows' dates, back and forth, of
// all accounts and of some, so that every answer kept from an earlier read
// is checked against the fold from scratch too.
// PORTFOLIO_PROPERTY_SEED=<n> replays one sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/records.h"
#include "api/valuation_json.h"
#include "database/change_log.h"
#include "database/backup.h"
#include "database/migrate.h"
#include "database/portfolio.h"
#include "database/trades.h"
#include "api/performance_handler.h"
#include "database/snapshot.h"
#include "domain/performance.h"
#include "platform/timetext/stored.h"
#include "service/cash.h"
#include "service/companies.h"
#include "service/service.h"
#include "service/splits.h"
#include "service/trades.h"
#include "service/valuation_query.h"
#include "temp_db.h"

namespace {

using platform::timetext::Time;

const std::vector<std::string> kSymbols = {"AAA", "BBB", "CCC", "DDD", "NEW"};  // NEW has no company at first

class IncrementalBase : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    ASSERT_TRUE(database::Migrate(db(), "USD"));
    exec("INSERT INTO currencies (code, name) VALUES ('USD', 'Dollar'), ('EUR', 'Euro');"
         "INSERT INTO accounts (name, currency_code, cash) VALUES ('Broker', 'EUR', 1);");
    for (size_t i = 0; i + 1 < kSymbols.size(); ++i) {
      exec("INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES ('" + kSymbols[i] +
           "', 1000, 10, " + (i % 2 == 0 ? "1" : "2") + ")");
    }
    exec("INSERT INTO rates (code, rate, date) VALUES ('USD', 1, '2020-01-01 00:00:00+00:00'), "
         "('EUR', 1.1, '2020-01-01 00:00:00+00:00'), ('EUR', 1.2, '2024-01-01 00:00:00+00:00');"
         "INSERT INTO prices (symbol, price, date) VALUES ('AAA', 12.5, '2024-06-01 00:00:00+00:00'), "
         "('CCC', 40, '2024-06-01 00:00:00+00:00');");
    svc_ = service::New(db_);
  }

  std::string symbol() { return kSymbols[pick(kSymbols.size())]; }
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  model::Trade trade() {
    model::Trade t;
    t.Symbol = symbol();
    t.CurrencyCode = chance(0.8) ? "USD" : "EUR";
    t.Type = chance(0.7) ? model::BuyType : model::SellType;
    t.Shares = chance(0.8) ? model::Quantity(static_cast<int64_t>(1 + pick(40)))
                           : model::Quantity::FromUnits(static_cast<int64_t>(1 + pick(500)) * 1'000'000);
    t.Price = static_cast<double>(100 + pick(20000)) / 100;
    if (chance(0.005)) t.Price = 1e308;  // a cost basis that is not finite
    t.Fee = chance(0.5) ? static_cast<double>(pick(500)) / 100 : 0;
    t.Date = Time::FromCivil(2023, 1 + static_cast<int64_t>(pick(24)), 1 + static_cast<int64_t>(pick(28)),
                             static_cast<int64_t>(pick(24)), 0, 0, 0, chance(0.5) ? 3600 : 0);
    t.AccountID = chance(0.3) ? 2 : 0;
    return t;
  }

  std::vector<int64_t> ids(std::string_view table) {
    std::vector<int64_t> out;
    for (const auto& r : rows("SELECT id FROM " + std::string(table))) out.push_back(std::stoll(r[0]));
    return out;
  }

  // One random write; gives what it is, for the failure message.
  std::string step() {
    switch (pick(11)) {
      case 0:
      case 1:
      case 2: {
        auto done = service::RecordTrade(*svc_, trade());
        EXPECT_TRUE(done.has_value());
        if (done) outcome_ = *done;
        return "add";
      }
      case 3: {
        auto all = ids("trades");
        if (all.empty()) return "edit (none)";
        const int64_t id = all[pick(all.size())];
        auto done = service::UpdateTrade(*svc_, id, trade());
        EXPECT_TRUE(done.has_value());
        if (done) outcome_ = *done;
        return "edit " + std::to_string(id);
      }
      case 4: {
        auto all = ids("trades");
        if (all.empty()) return "delete (none)";
        const int64_t id = all[pick(all.size())];
        auto done = service::DeleteTrade(*svc_, id);
        EXPECT_TRUE(done.has_value());
        if (done) outcome_ = *done;
        return "delete " + std::to_string(id);
      }
      case 5: {
        std::vector<database::ImportRow> rows;
        // Now and then one big enough to go in as a bulk write.
        for (size_t n = chance(0.04) ? database::kQuietWriteRows : 1 + pick(6); n > 0; --n) rows.emplace_back(trade());
        EXPECT_TRUE(database::InsertImport(db(), rows));
        outcome_ = svc_->UpdatePositionByTradeList().has_value();
        return "import " + std::to_string(rows.size());
      }
      case 6: {
        auto all = ids("splits");
        if (!all.empty() && chance(0.4)) {
          const int64_t id = all[pick(all.size())];
          auto done = service::DeleteSplit(*svc_, id);
          EXPECT_TRUE(done.has_value());
          if (done) outcome_ = *done;
          return "split removed " + std::to_string(id);
        }
        static const int64_t kRatios[][2] = {{1, 2}, {2, 1}, {1, 3}, {3, 2}};
        const auto& r = kRatios[pick(4)];
        model::Split s{.Symbol = symbol(),
                       .Date = Time::FromCivil(2023, 1 + static_cast<int64_t>(pick(24)), 15, 0, 0, 0, 0, 0),
                       .From = r[0],
                       .To = r[1]};
        EXPECT_TRUE(service::AddSplit(*svc_, s).has_value());
        outcome_ = svc_->UpdatePositionByTradeList().has_value();  // as the split's own rebuild gave it
        return "split " + s.Symbol;
      }
      case 7: {
        // Another program writes; the next write's rebuild must see it.
        const std::string sym = symbol();
        auto all = ids("trades");
        if (chance(0.4)) {
          exec("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) VALUES ('" + sym +
               "', 'USD', 3, 0, 0, 7.25, '2024-02-02 10:00:00+00:00')");
        } else if (!all.empty() && chance(0.5)) {
          // A row replaced in place under another symbol: the old one's
          // trades changed as well.
          exec("INSERT OR REPLACE INTO trades (id, symbol, currency_code, shares, product, type, price, traded_at) "
               "VALUES (" + std::to_string(all[pick(all.size())]) + ", '" + sym +
               "', 'USD', 2, 0, 0, 9.5, '2023-05-05 10:00:00+00:00')");
        } else {
          exec("UPDATE position SET shares = 777, cost_basis = 1 WHERE symbol = '" + sym + "'");
        }
        outcome_ = svc_->UpdatePositionByTradeList().has_value();
        return "other program on " + sym;
      }
      case 8: {
        if (!rows("SELECT 1 FROM companies WHERE symbol = 'NEW'").empty() || !chance(0.3)) {
          model::Dividend d{.Symbol = symbol(), .CurrencyCode = "USD", .Value = 2, .NetValue = 1.5};
          d.PaymentDate = Time::FromCivil(2024, 3, 1, 0, 0, 0, 0, 0);
          EXPECT_TRUE(service::RecordDividend(*svc_, d));
          return "dividend";
        }
        EXPECT_TRUE(service::AddCompany(*svc_, {.Symbol = "NEW", .SharesOutstanding = 5, .Price = 3,
                                               .CurrencyCode = "USD"}));
        outcome_ = svc_->UpdatePositionByTradeList().has_value();
        return "company NEW";
      }
      case 9: {
        if (chance(0.5)) {
          service::CashInput in{.Account = chance(0.5) ? "Broker" : "Main",
                                .Type = chance(0.7) ? "deposit" : "withdrawal",
                                .Amount = static_cast<double>(1 + pick(100000)) / 100,
                                .Date = Time::FromCivil(2023, 1 + static_cast<int64_t>(pick(24)), 3, 0, 0, 0, 0, 0)};
          EXPECT_TRUE(service::AddCashEntry(*svc_, in).has_value());
          return "cash entry";
        }
        exec("INSERT INTO rates (code, rate, date) VALUES ('EUR', " + std::to_string(1 + pick(50) / 100.0) +
             ", '2024-0" + std::to_string(1 + pick(9)) + "-20 00:00:00+00:00') ON CONFLICT(code, date) DO UPDATE SET rate = excluded.rate");
        return "rate";
      }
      default: {
        exec("INSERT INTO prices (symbol, price, date) VALUES ('" + symbol() + "', " +
             std::to_string(1 + pick(90)) + ", '2024-0" + std::to_string(1 + pick(9)) +
             "-10 00:00:00+00:00') ON CONFLICT(symbol, date) DO UPDATE SET price = excluded.price");
        return "price";
      }
    }
  }

  // The replies compared after each step.
  struct Replies {
    std::string positions;
    std::string summary[2];
    std::string sales[2];
    std::vector<std::string> dated;  // see readAgain
    std::string performance;
    bool rebuilt = false;
  };

  static std::string text(const platform::Result<std::string>& r) { return r ? *r : "error: " + r.error().text; }

  template <class Load>
  static void valuations(Replies& out, Load&& load) {
    const Time at = Time::FromCivil(2025, 1, 1, 0, 0, 0, 0, 0);
    const domain::CostMethod methods[] = {domain::CostMethod::Average, domain::CostMethod::FIFO};
    for (int m = 0; m < 2; ++m) {
      auto summary = load(methods[m], at, service::ValuationParts::Positions);
      out.summary[m] = summary ? text(api::EncodeSummary(*summary)) : "error: " + summary.error().text;
      auto sales = load(methods[m], at, service::ValuationParts::Sales);
      out.sales[m] = sales ? text(api::EncodeSales(sales->Sales)) : "error: " + sales.error().text;
    }
  }

  // The positions' valuation at each date of a walk over the rows' dates
  // (dividends pay on 2024-03-01, prices are dated the 10th, rates the
  // 20th and splits the 15th of a month, at midnight), each date asked of
  // every account, of one and of one that does not exist.
  template <class Load>
  static void readAgain(Replies& out, Load&& load) {
    const Time walk[] = {
        Time::FromCivil(2025, 1, 1, 0, 0, 0, 0, 0),    Time::FromCivil(2025, 1, 1, 0, 0, 0, 0, 0),
        Time::FromCivil(2026, 7, 1, 0, 0, 0, 0, 3600), Time::FromCivil(2024, 3, 1, 0, 0, 0, 0, 0),
        Time::FromCivil(2024, 2, 29, 23, 59, 59, 0, 0), Time::FromCivil(2024, 3, 1, 0, 0, 0, 0, 0),
        Time::FromCivil(2024, 6, 10, 0, 0, 0, 0, 0),   Time::FromCivil(2024, 6, 9, 23, 59, 59, 999999999, 0),
        Time::FromCivil(2024, 4, 20, 0, 0, 0, 0, 0),   Time::FromCivil(2024, 4, 20, 0, 0, 1, 0, 0),
        Time::FromCivil(2023, 6, 15, 0, 0, 0, 0, 0),   Time::FromCivil(2023, 6, 14, 23, 0, 0, 0, 0),
        Time::FromCivil(2023, 9, 12, 7, 0, 0, 0, 0),   Time::FromCivil(2023, 9, 12, 8, 0, 0, 0, 3600),
        Time::FromCivil(2025, 1, 1, 0, 0, 0, 0, 0),
    };
    const std::vector<std::string> filters[] = {{}, {"Broker"}, {"Main", "Broker"}, {"Nobody"}};
    for (const Time& at : walk) {
      for (const auto& accounts : filters) {
        auto v = load(at, accounts);
        out.dated.push_back(v ? text(api::EncodeSummary(*v)) : "error: " + v.error().text);
      }
    }
  }

  static domain::PerformanceInput performanceAsked() {
    domain::PerformanceInput in;
    in.BaseCurrency = "EUR";
    in.From = Time::FromCivil(2023, 1, 1, 0, 0, 0, 0, 0);
    in.To = Time::FromCivil(2025, 1, 1, 0, 0, 0, 0, 0);
    in.Step = domain::returns::Step::Week;
    return in;
  }

  static std::string performance(const platform::Status& loaded, const domain::PerformanceInput& in) {
    if (!loaded) return "error: " + loaded.error().text;
    auto report = domain::MeasurePerformance(in);
    return report ? text(api::EncodePerformance(*report)) : "error: " + report.error().text;
  }

  // `keepBefore`: where the kept measurement keeps its state, which moves
  // over the window from one step to the next.
  Replies incremental(const Time& keepBefore = Time::FromCivil(2024, 12, 1, 0, 0, 0, 0, 0)) {
    Replies out;
    out.positions = text(api::EncodeList(*svc_->GetPositions()));
    out.rebuilt = outcome_;
    valuations(out, [&](domain::CostMethod method, const Time& at, service::ValuationParts parts) {
      return service::LoadValuation(*svc_, "EUR", method, at, parts);
    });
    readAgain(out, [&](const Time& at, const std::vector<std::string>& accounts) {
      return service::LoadValuation(*svc_, "EUR", domain::CostMethod::FIFO, at, service::ValuationParts::Positions,
                                    accounts);
    });
    domain::PerformanceInput in = performanceAsked();
    if (auto loaded = service::LoadPerformanceData(*svc_, in); !loaded) {
      out.performance = "error: " + loaded.error().text;
    } else {
      in.KeepBefore = keepBefore;
      auto report = service::MeasurePerformance(*svc_, in);
      out.performance = report ? text(api::EncodePerformance(*report)) : "error: " + report.error().text;
    }
    return out;
  }

  // A copy of the file, its positions rebuilt and its figures read from
  // scratch by a service that has seen nothing before.
  Replies fromScratch(int n) {
    const std::string path = (dir_ / ("copy" + std::to_string(n) + ".db")).string();
    EXPECT_TRUE(database::BackupInto(db(), path));
    auto copy = database::DB::Open(database::Options{.path = path});
    EXPECT_TRUE(copy.has_value());
    Replies out;
    {
      auto fresh = service::New(*copy);
      out.rebuilt = fresh->UpdatePositionByTradeList().has_value();
      out.positions = text(api::EncodeList(*database::GetPositions(**copy)));
      valuations(out, [&](domain::CostMethod method, const Time& at, service::ValuationParts parts) {
        return service::LoadValuation(**copy, "EUR", method, at, parts);
      });
      readAgain(out, [&](const Time& at, const std::vector<std::string>& accounts) {
        return service::LoadValuation(**copy, "EUR", domain::CostMethod::FIFO, at,
                                      service::ValuationParts::Positions, accounts);
      });
      domain::PerformanceInput in = performanceAsked();
      auto data = database::ReadSnapshot(**copy);
      platform::Status loaded;
      if (data) {
        in.Trades = std::move(data->Trades);
        in.Prices = std::move(data->Prices);
        in.Rates = std::move(data->Rates);
        in.Companies = std::move(data->Companies);
        in.Dividends = std::move(data->Dividends);
        in.Splits = std::move(data->Splits);
        in.Accounts = std::move(data->Accounts);
        in.Cash = std::move(data->Cash);
      } else {
        loaded = std::unexpected(data.error());
      }
      out.performance = performance(loaded, in);
    }
    (*copy)->Close();
    std::filesystem::remove(path);
    return out;
  }

  std::mt19937_64 rng_;
  std::shared_ptr<service::Service> svc_;
  bool outcome_ = true;
};

class Incremental : public IncrementalBase, public testing::WithParamInterface<uint64_t> {};

TEST_P(Incremental, RandomWritesGiveTheRepliesOfAFoldFromScratch) {
  uint64_t seed = GetParam();
  if (const char* given = std::getenv("PORTFOLIO_PROPERTY_SEED")) {
    if (GetParam() != 1) GTEST_SKIP() << "one sequence, the seed given";
    seed = std::strtoull(given, nullptr, 10);
  }
  rng_.seed(seed);
  std::string done;
  for (int i = 0; i < 150; ++i) {
    done += (done.empty() ? "" : ", ") + step();
    const Replies ours = incremental(Time::FromUnix(Time::FromCivil(2023, 1, 20, 0, 0, 0, 0, 0).Unix() +
                                                        int64_t{86400} * ((i * 37) % 720), 0, 0));
    const Replies theirs = fromScratch(i);
    const std::string context =
        "PORTFOLIO_PROPERTY_SEED=" + std::to_string(seed) + ", step " + std::to_string(i) + ": " + done;
    ASSERT_EQ(ours.positions, theirs.positions) << context;
    ASSERT_EQ(ours.rebuilt, theirs.rebuilt) << context;
    for (int m = 0; m < 2; ++m) {
      ASSERT_EQ(ours.summary[m], theirs.summary[m]) << context;
      ASSERT_EQ(ours.sales[m], theirs.sales[m]) << context;
    }
    ASSERT_EQ(ours.dated, theirs.dated) << context;
    ASSERT_EQ(ours.performance, theirs.performance) << context;
  }
}

// One row dated a second after the first read: a read at a later instant,
// with nothing written in between, must see it, and a read back at the
// first instant must not; the same for a row a second before, read first
// after it and then before it.
TEST_F(IncrementalBase, AnAnswerIsNotKeptPastARowDatedBetweenTwoReads) {
  struct Case {
    const char* what;
    std::function<void(const Time&)> write;
  };
  const auto stored = [](const Time& t) { return "'" + platform::timetext::FormatStored(t.In(0)) + "'"; };
  const Case cases[] = {
      {"price", [&](const Time& t) {
         exec("INSERT INTO prices (symbol, price, date) VALUES ('AAA', 31, " + stored(t) + ")");
       }},
      {"trade", [&](const Time& t) {
         model::Trade b{.Symbol = "AAA", .CurrencyCode = "USD", .Shares = model::Quantity(int64_t{4}),
                        .Type = model::BuyType, .Price = 11, .Date = t, .AccountID = 2};
         ASSERT_TRUE(service::RecordTrade(*svc_, b).has_value());
       }},
      {"dividend", [&](const Time& t) {
         model::Dividend d{.Symbol = "AAA", .CurrencyCode = "USD", .Value = 2, .NetValue = 1.5, .AccountID = 2};
         d.PaymentDate = t;
         ASSERT_TRUE(service::RecordDividend(*svc_, d));
       }},
      {"split", [&](const Time& t) {
         ASSERT_TRUE(service::AddSplit(*svc_, {.Symbol = "AAA", .Date = t, .From = 1, .To = 2}).has_value());
       }},
      {"rate", [&](const Time& t) {
         // A rate of its own each time, so that it is no rate already in force.
         exec("INSERT INTO rates (code, rate, date) VALUES ('USD', " + std::to_string(0.5 + t.Wall().day / 100.0) +
              ", " + stored(t) + ")");
       }},
      {"cash entry", [&](const Time& t) {
         ASSERT_TRUE(service::AddCashEntry(*svc_, {.Account = "Broker", .Type = "deposit", .Amount = 250, .Date = t})
                         .has_value());
       }},
  };
  const auto read = [](auto&& load, const Time& at) {
    auto v = load(at);
    return v ? text(api::EncodeSummary(*v)) : "error: " + v.error().text;
  };
  int day = 0;
  for (const Case& c : cases) {
    for (const int64_t side : {1, -1}) {
      SCOPED_TRACE(std::string(c.what) + (side > 0 ? " after the first read" : " before the first read"));
      // Each case on a day of its own, after the rows of the ones before, all
  // in the account the filtered reads ask for.
      const Time first = Time::FromCivil(2025, 3, 1 + day++, 12, 0, 0, 0, 0);
      const Time second = Time::FromCivil(2025, 3, day, 12, 0, 2 * side, 0, 0);
      model::Trade held{.Symbol = "AAA", .CurrencyCode = "USD", .Shares = model::Quantity(int64_t{10}),
                        .Type = model::BuyType, .Price = 10,
                        .Date = Time::FromCivil(2025, 3, day, 0, 0, 0, 0, 0), .AccountID = 2};
      ASSERT_TRUE(service::RecordTrade(*svc_, held).has_value());
      c.write(Time::FromCivil(2025, 3, day, 12, 0, side, 0, 0));
      for (const std::vector<std::string>& accounts : {std::vector<std::string>{}, {"Broker"}}) {
        const auto ours = [&](const Time& at) {
          return service::LoadValuation(*svc_, "EUR", domain::CostMethod::Average, at,
                                        service::ValuationParts::Positions, accounts);
        };
        const auto scratch = [&](const Time& at) {
          return service::LoadValuation(db(), "EUR", domain::CostMethod::Average, at,
                                        service::ValuationParts::Positions, accounts);
        };
        const std::string atFirst = read(ours, first);
        EXPECT_EQ(atFirst, read(scratch, first));
        const std::string atSecond = read(ours, second);
        EXPECT_EQ(atSecond, read(scratch, second));
        EXPECT_EQ(read(ours, first), atFirst);
        // The row changes a figure, not only the date of the reply.
        auto a = ours(first), b = ours(second);
        ASSERT_TRUE(a && b);
        b->Date = a->Date;
        EXPECT_NE(text(api::EncodeSummary(*a)), text(api::EncodeSummary(*b)));
      }
    }
  }
}

// Another program that drops a trigger of the change log and then writes:
// the log no longer hears of everything, so what is kept is read again.
TEST_F(IncrementalBase, AChangeTheLogDoesNotHearOfIsStillSeen) {
  rng_.seed(7);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(service::RecordTrade(*svc_, trade()).has_value());
  const Replies before = incremental();
  ASSERT_EQ(before.summary[0], fromScratch(0).summary[0]);
  exec("DROP TRIGGER trades_changed_insert;"
       "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
       "VALUES ('DDD', 'USD', 4, 0, 0, 8.5, '2024-02-02 10:00:00+00:00')");
  outcome_ = svc_->UpdatePositionByTradeList().has_value();
  const Replies ours = incremental();
  const Replies theirs = fromScratch(1);
  EXPECT_NE(ours.positions, before.positions);
  EXPECT_EQ(ours.positions, theirs.positions);
  EXPECT_NE(ours.summary[0], before.summary[0]);
  for (int m = 0; m < 2; ++m) EXPECT_EQ(ours.summary[m], theirs.summary[m]);
  EXPECT_EQ(ours.performance, theirs.performance);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Incremental, testing::Values(1, 2, 3, 20261221));

}  // namespace
