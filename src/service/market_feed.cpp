/*
 * Keeps stored prices and exchange rates current by fetching what is missing and storing rows
 * outside the dates already covered. The feed's thread alternates between RunOnce and a wait that
 * ends at the daily time, at an earlier retry, on Refresh or on destruction. RunOnce turns
 * holdings into jobs, works through them on several threads, then does the rates and publishes the
 * outcome. The mutex guards the status, the flags and the failure count, but is not held while
 * fetching, so Status and Refresh need not wait for a run.
 */
#include "service/market_feed.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>

#include "database/company_details.h"
#include "database/prices.h"
#include "model/company.h"
#include "platform/fetch/fetch.h"
#include "platform/log/log.h"
#include "platform/timetext/stored.h"
#include "service/currency_codes.h"
#include "service/price_import.h"
#include "service/rate_import.h"
#include "service/valuation_settings.h"

namespace service {
namespace {

using platform::timetext::Time;

constexpr int64_t kDay = 86400;

// Days since 1970, rounded down for earlier times too: -1 second gives day -1, where plain
// division would give day 0.
int64_t dayOf(const Time& t) {
  const int64_t s = t.Unix();
  return s >= 0 ? s / kDay : -((-s + kDay - 1) / kDay);
}

Time midnight(int64_t day) { return Time::FromUnix(day * kDay, 0, 0); }

// The first error of a refused file, as a status text.
std::string refusal(const ImportReport& report) {
  // Needs at least one error in the report; callers test that first. Three errors give a text like
  // "refused: row 4 [Price]: ... (and 2 more)".
  const ImportError& e = report.Errors.front();
  std::string text = fmt::format("refused: row {}", e.Row);
  if (!e.Column.empty()) text += fmt::format(" [{}]", e.Column);
  text += ": " + e.Message;
  if (report.Errors.size() > 1) text += fmt::format(" (and {} more)", report.Errors.size() - 1);
  return text;
}

// One symbol's work in a run. An empty url means there is nothing to fetch and the status is
// already settled.
struct Job {
  std::string symbol;
  std::string url;
  std::optional<Time> first, last;  // the stored prices' range
  bool backfill = false;              // fetching from before the first stored price
  FeedSymbolStatus status;
  int64_t stored = 0;
  bool failed = false;
};

}  // namespace

MarketFeed::MarketFeed(std::shared_ptr<Service> svc, FeedSettings settings, Fetcher fetch)
    : svc_(std::move(svc)), settings_(std::move(settings)), fetch_(std::move(fetch)) {
  if (!fetch_) {
    // The CA path is captured by copy, so the function does not depend on this object's address.
    fetch_ = [ca = settings_.caFile](const std::string& url) {
      platform::fetch::Options options;
      options.caFile = ca;
      return platform::fetch::Get(url, options);
    };
  }
  status_.Enabled = settings_.Enabled();
}

MarketFeed::~MarketFeed() {
  {
    // Set under the mutex so that the loop cannot miss it between testing its condition and going
    // to sleep.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MarketFeed::Start() {
  // A joinable thread marks the feed as started; assigning over one would end the program.
  if (!Enabled() || thread_.joinable()) return;
  thread_ = std::thread([this] { loop(); });
}

void MarketFeed::Refresh() {
  {
    std::lock_guard lock(mu_);
    // A request made during a run stays set until the loop's wait, which then returns at once.
    // Several requests during one run lead to a single further run.
    refresh_ = true;
  }
  wake_.notify_all();
}

FeedStatus MarketFeed::Status() const {
  std::lock_guard lock(mu_);
  return status_;
}

std::string MarketFeed::QuotesUrl(std::string_view pattern, std::string_view symbol, std::string_view from,
                                  std::string_view to) {
  std::string encoded;
  // Bytes are taken as unsigned because std::isalnum is undefined for negative values. A space
  // becomes %20, so "A B" gives "A%20B".
  for (unsigned char c : symbol) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  std::string out;
  // One pass over the pattern: inserted values are not searched again, and braces around other
  // names are copied as they stand.
  for (size_t i = 0; i < pattern.size();) {
    bool replaced = false;
    for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"{symbol}", encoded},
                               {"{from}", from},
                               {"{to}", to}}) {
      if (pattern.substr(i).starts_with(name)) {
        out += value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(pattern[i++]);
  }
  return out;
}

int64_t MarketFeed::RetryDelay(int failedRuns) {
  // One failed run gives 60 seconds, two 120, six 1920; the seventh would give 3840 and is cut to
  // 3600. The clamp bounds the shift, so a long row of failures cannot overflow it.
  return std::min(kLastRetrySeconds, kFirstRetrySeconds << std::clamp(failedRuns - 1, 0, 10));
}

Time MarketFeed::NextDaily(const Time& now, int minutes) {
  int64_t at = dayOf(now) * kDay + int64_t{minutes} * 60;
  // The result must lie strictly after `now`: a run ending exactly at the set time waits for the
  // next day instead of starting again at once.
  if (at <= now.Unix()) at += kDay;
  return Time::FromUnix(at, 0, 0);
}

void MarketFeed::RunOnce(const Time& now) {
  {
    std::lock_guard lock(mu_);
    status_.Running = true;
  }
  database::DB& db = svc_->DB();
  std::vector<std::string> errors;
  std::vector<Job> jobs;
  const std::string today = platform::timetext::FormatDate(now.In(0));

  if (!settings_.quotesUrl.empty()) {
    auto positions = svc_->GetPositions();
    auto details = database::GetCompanyDetails(db);
    auto trades = svc_->GetTrades();
    auto companies = svc_->GetAllCompanies();
    // Jobs need all four reads. If one fails, no prices are fetched in this run, but the rates are
    // still tried.
    if (!positions || !details || !trades || !companies) {
      errors.push_back("failed to read the positions: " +
                       (!positions ? positions.error().text
                        : !details ? details.error().text
                        : !trades  ? trades.error().text
                                   : companies.error().text));
    } else {
      std::map<std::string, std::string> quoteSymbol;
      // The quote symbol is used only in the address; prices are stored under the company's own
      // symbol.
      for (const auto& d : *details) quoteSymbol[d.Symbol] = d.QuoteSymbol.empty() ? d.Symbol : d.QuoteSymbol;
      std::map<std::string, Time> firstTrade;
      for (const auto& t : *trades) {
        // Keeps the earliest date whatever order the trades come in.
        auto [it, fresh] = firstTrade.try_emplace(t.Symbol, t.Date);
        if (!fresh && t.Date.Before(it->second)) it->second = t.Date;
      }
      std::set<std::string> held;
      for (const auto& p : *positions) {
        if (p.Shares.Sign() > 0) held.insert(p.Symbol);
      }
      // The benchmark is set against the whole portfolio: its prices are
      // wanted from the first trade of any symbol on. One that is no company
      // yet has nowhere to store them (the returns name it missing).
      const std::string& benchmark = settings_.benchmark;
      const bool benchmarkKnown =
          !benchmark.empty() && std::any_of(companies->begin(), companies->end(),
                                            [&](const model::Company& c) { return c.Symbol == benchmark; });
      if (benchmarkKnown) {
        // `held` is a set, so a benchmark that is also held gets one job.
        held.insert(benchmark);
        std::optional<Time> earliest;
        for (const auto& entry : firstTrade) {
          if (!earliest || entry.second.Before(*earliest)) earliest = entry.second;
        }
        // Replaces the benchmark's own first trade, if it has one, with the earliest of all
        // symbols.
        if (earliest) firstTrade.insert_or_assign(benchmark, *earliest);
      }
      for (const std::string& symbol : held) {
        Job job;
        job.symbol = symbol;
        job.status.Symbol = symbol;
        auto span = database::GetPriceSpan(db, symbol);
        if (!span) {
          // The job is kept without a url: the workers pass over it, yet the failure still shows
          // in the status.
          job.failed = true;
          job.status.Result = "failed: " + span.error().text;
          jobs.push_back(std::move(job));
          continue;
        }
        if (*span) {
          job.first = (*span)->First;
          job.last = (*span)->Last;
        }
        job.status.LastPriceDate = job.last;
        // What is missing: the days since the first trade when no stored
        // price goes back that far (a company's price as entered is dated
        // the day it was added), else the days after the last stored price;
        // without either, a year back.
        int64_t from = dayOf(now) - 365;
        const auto trade = firstTrade.find(symbol);
        // With prices stored from 10 to 20 March, a first trade on 1 March fetches from 1 March
        // on, and one on 12 March from 21 March on.
        if (trade != firstTrade.end() && (!job.first || trade->second.Before(*job.first))) {
          from = dayOf(trade->second);
          job.backfill = true;
        } else if (job.last) {
          from = dayOf(*job.last) + 1;
        }
        // A last price dated today puts the start at tomorrow, which leaves nothing to ask for.
        if (from > dayOf(now)) {
          job.status.Result = "up to date";
        } else {
          const auto q = quoteSymbol.find(symbol);
          job.url = QuotesUrl(settings_.quotesUrl, q != quoteSymbol.end() ? q->second : symbol,
                              platform::timetext::FormatDate(midnight(from)), today);
        }
        jobs.push_back(std::move(job));
      }
    }
  }

  // At most kMaxFetches at once; each symbol is stored in its own transaction.
  std::atomic<size_t> next{0};
  // The shared counter hands out each index once, so a job is touched by one worker only and needs
  // no lock. The job list must not grow while workers run.
  auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      Job& job = jobs[i];
      if (job.url.empty()) continue;
      auto text = fetch_(job.url);
      if (!text) {
        job.failed = true;
        job.status.Result = "failed: " + text.error().text;
        continue;
      }
      PriceImportContext ctx;
      ctx.symbol = job.symbol;
      ctx.hasCompany = [&](std::string_view s) { return s == job.symbol; };
      PricePlan plan = PlanPriceImport(*text, ctx);
      // One bad row refuses the symbol's whole file; none of its rows are stored.
      if (!plan.report.Errors.empty()) {
        job.failed = true;
        job.status.Result = refusal(plan.report);
        continue;
      }
      std::vector<database::DatedFigure> rows;
      for (auto& rec : plan.records) {
        // Leaves out rows within the stored range. In the example with prices from 10 to 20 March
        // and a backfill from 1 March, rows before the 10th and after the 20th are kept.
        const bool after = !job.last || job.last->Before(rec.Date);
        const bool before = job.backfill && (!job.first || rec.Date.Before(*job.first));
        if (!after && !before) continue;
        rows.push_back({job.symbol, rec.Price, rec.Date});
      }
      if (rows.empty()) {
        job.status.Result = "up to date";
        continue;
      }
      if (auto done = database::InsertPrices(db, rows); !done) {
        job.failed = true;
        job.status.Result = "failed: " + done.error().text;
        continue;
      }
      job.stored = static_cast<int64_t>(rows.size());
      for (const auto& r : rows) {
        // Moves forward only, so a backfill of older days leaves the date as it was.
        if (!job.status.LastPriceDate || job.status.LastPriceDate->Before(r.Date)) job.status.LastPriceDate = r.Date;
      }
      job.status.Result = fmt::format("{} prices stored", rows.size());
    }
  };
  {
    std::vector<std::thread> workers;
    const size_t count = std::min<size_t>(kMaxFetches, jobs.size());
    // Counts from 1 because the calling thread works too: six jobs get three extra threads, and
    // one job or none gets no extra thread.
    for (size_t i = 1; i < count; ++i) workers.emplace_back(work);
    work();
    for (auto& t : workers) t.join();
  }

  std::optional<FeedSymbolStatus> rates;
  int64_t ratesStored = 0;
  if (!settings_.ratesUrl.empty()) {
    FeedSymbolStatus r;
    auto stored = database::GetRates(db);
    auto lookup = LoadCurrencyLookup(db);
    std::map<std::string, Time> latest;
    if (stored) {
      for (const auto& x : *stored) {
        // `latest` holds the newest date per currency, while the status takes the newest over all
        // of them.
        auto [it, fresh] = latest.try_emplace(x.Code, x.Date);
        if (!fresh && it->second.Before(x.Date)) it->second = x.Date;
        if (!r.LastPriceDate || r.LastPriceDate->Before(x.Date)) r.LastPriceDate = x.Date;
      }
    }
    if (!stored || !lookup) {
      r.Result = "failed: " + (!stored ? stored.error().text : lookup.error().text);
    } else if (auto text = fetch_(settings_.ratesUrl); !text) {
      r.Result = "failed: " + text.error().text;
    } else {
      RateImportContext ctx;
      ctx.base = GetValuationSettings().baseCurrency;
      ctx.currency = std::move(*lookup);
      RatePlan plan = PlanRateImport(*text, ctx);
      std::vector<database::DatedFigure> rows;
      for (auto& rec : plan.records) {
        auto it = latest.find(rec.Code);
        // Only rows newer than the currency's latest are kept; a currency without stored rates
        // takes every row.
        if (it != latest.end() && !it->second.Before(rec.Date)) continue;
        rows.push_back({rec.Code, rec.Rate, rec.Date});
      }
      // Errors come before the empty test, or a refused file without usable rows would be reported
      // as up to date.
      if (!plan.report.Errors.empty()) {
        r.Result = refusal(plan.report);
      } else if (rows.empty()) {
        r.Result = "up to date";
      } else if (auto done = database::InsertRates(db, rows); !done) {
        r.Result = "failed: " + done.error().text;
      } else {
        ratesStored = static_cast<int64_t>(rows.size());
        for (const auto& x : rows) {
          if (!r.LastPriceDate || r.LastPriceDate->Before(x.Date)) r.LastPriceDate = x.Date;
        }
        r.Result = fmt::format("{} rates stored", rows.size());
      }
    }
    // The start of the text decides whether the rates failed, so the wording of the results above
    // must keep these prefixes.
    if (r.Result.starts_with("failed") || r.Result.starts_with("refused")) errors.push_back("rates: " + r.Result);
    rates = std::move(r);
  }

  FeedStatus done;
  int64_t pricesStored = 0;
  int failed = 0;
  for (Job& job : jobs) {
    pricesStored += job.stored;
    if (job.failed || job.status.Result.starts_with("refused")) {
      ++failed;
      errors.push_back(job.symbol + ": " + job.status.Result);
    }
    // Moved out last, since the error text above still reads the result.
    done.Symbols.push_back(std::move(job.status));
  }
  platform::logging::Log(fmt::format("Market data run: {} symbols, {} prices and {} rates stored, {} failed",
                                     done.Symbols.size(), pricesStored, ratesStored, errors.size()));
  for (const auto& e : errors) platform::logging::Log("Market data: " + e);
  // Held to the end of the function, so a reader of Status sees the whole outcome change together.
  std::lock_guard lock(mu_);
  // Any error, from prices or rates, makes the run count as failed; a run without errors starts
  // the count anew.
  failedRuns_ = errors.empty() ? 0 : failedRuns_ + 1;
  status_.Running = false;
  status_.LastRun = Time::Now();
  status_.Symbols = std::move(done.Symbols);
  status_.Rates = std::move(rates);
  status_.Errors = std::move(errors);
}

void MarketFeed::loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // Cleared before the run, not after it, so that a request arriving meanwhile is kept.
    refresh_ = false;
    // RunOnce takes the mutex itself, and a std::mutex cannot be locked twice by one thread.
    lock.unlock();
    RunOnce(Time::Now());
    lock.lock();
    const Time now = Time::Now();
    int64_t next = NextDaily(now, settings_.fetchAtMinutes).Unix();
    if (failedRuns_ > 0) {
      // The earlier time wins: after a third failure at 17:58 the retry would be at 18:02, but a
      // daily run set for 18:00 comes first.
      next = std::min(next, now.Unix() + RetryDelay(failedRuns_));
    }
    status_.NextRun = Time::FromUnix(next, 0, 0);
    const auto until = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(next));
    // The condition keeps a chance wake-up from starting a run; when the time is reached the wait
    // ends without it.
    wake_.wait_until(lock, until, [&] { return stop_ || refresh_; });
  }
}

}  // namespace service
