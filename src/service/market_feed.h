// The market data feed: fetches what is missing of the prices of every
// symbol held and of the benchmark, and the reference rates, from the configured sources, on a
// thread of its own (never on a request's path). A run happens at start,
// daily at the set time, and on request; a run with failures is retried
// after a back-off.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/timetext/time.h"
#include "service/feed_settings.h"
#include "service/service.h"

namespace service {

// How a symbol (or the rates) fared in the last run.
struct FeedSymbolStatus {
  std::string Symbol;
  std::optional<platform::timetext::Time> LastPriceDate;  // the latest stored, after the run
  std::string Result;  // "up to date", "12 prices stored", "failed: ..."
};

struct FeedStatus {
  bool Enabled = false;
  bool Running = false;
  std::optional<platform::timetext::Time> LastRun;  // when the last run ended
  std::optional<platform::timetext::Time> NextRun;
  std::vector<FeedSymbolStatus> Symbols;
  std::optional<FeedSymbolStatus> Rates;  // Symbol empty; LastPriceDate the latest rate date
  std::vector<std::string> Errors;
};

// Most fetches at once, and the back-off after a run with failures.
inline constexpr int kMaxFetches = 4;
inline constexpr int64_t kFirstRetrySeconds = 60;
inline constexpr int64_t kLastRetrySeconds = 3600;

class MarketFeed {
 public:
  // Gets a file, or a failure with its text.
  using Fetcher = std::function<platform::Result<std::string>(const std::string& url)>;

  // A feed over the service's database, fetching with `fetch` (by default
  // platform::fetch::Get with the settings' CA file). Nothing runs until Start.
  MarketFeed(std::shared_ptr<Service> svc, FeedSettings settings, Fetcher fetch = {});
  // Stops the thread after the run in progress.
  ~MarketFeed();
  MarketFeed(const MarketFeed&) = delete;
  MarketFeed& operator=(const MarketFeed&) = delete;

  bool Enabled() const { return settings_.Enabled(); }

  // Starts the thread (once; not when the feed is off): a run at once.
  void Start();
  // Asks for a run as soon as the one in progress, if any, is done; back-off
  // does not hold it. Returns at once.
  void Refresh();
  FeedStatus Status() const;

  // One run on the calling thread, as of `now`; what Start's thread does.
  void RunOnce(const platform::timetext::Time& now);

  // The quotes address for one symbol and its missing days (dates as
  // YYYY-MM-DD; the symbol percent-encoded).
  static std::string QuotesUrl(std::string_view pattern, std::string_view symbol, std::string_view from,
                               std::string_view to);
  // Seconds to wait before retrying after `failedRuns` failed runs in a
  // row (at least 1): kFirstRetrySeconds, doubling up to kLastRetrySeconds.
  static int64_t RetryDelay(int failedRuns);
  // The next daily run after `now` at `minutes` past midnight UTC.
  static platform::timetext::Time NextDaily(const platform::timetext::Time& now, int minutes);

 private:
  void loop();

  std::shared_ptr<Service> svc_;
  const FeedSettings settings_;
  Fetcher fetch_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool refresh_ = false;
  bool stop_ = false;
  int failedRuns_ = 0;  // in a row
  FeedStatus status_;
  std::thread thread_;
};

}  // namespace service
