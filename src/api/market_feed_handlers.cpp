/*
 * Two handlers over one shared feed: the first asks it for a run and replies without an outcome,
 * the second reports the feed's current status.
 */
#include "api/market_feed_handlers.h"

#include "api/records.h"
#include "api/reply.h"
#include "platform/http/json_reply.h"

namespace api {

platform::http::Handler MarketRefreshHandler(std::shared_ptr<service::MarketFeed> feed) {
  return [feed](const platform::http::Request&, platform::http::Response& w) {
    // Checked before Refresh, so that a 202 is not given when there is no source to ask.
    if (!feed->Enabled()) {
      return Fail(w, platform::Fail(platform::ErrorKind::Conflict,
                                    "no market data source is set: set QUOTES_URL or RATES_URL"));
    }
    // The 202 confirms the request only; a failed fetch does not change this reply.
    feed->Refresh();
    (void)platform::http::WriteJSON(w, 202, platform::json::Value::Map{{"status", "refresh requested"}});
  };
}

platform::http::Handler MarketStatusHandler(std::shared_ptr<service::MarketFeed> feed) {
  return [feed](const platform::http::Request&, platform::http::Response& w) {
    WriteEncoded(w, EncodeRecord(feed->Status(), 512), "failed to encode the market status: ");
  };
}

}  // namespace api
