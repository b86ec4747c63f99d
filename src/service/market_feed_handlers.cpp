/*
 * Serves the market feed over HTTP: one handler asks for a run and replies without waiting for it,
 * the other writes the feed's status as JSON. Each keeps a shared pointer, so the feed lives at
 * least as long as its handlers.
 */
#include "service/market_feed_handlers.h"

#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/writer.h"
#include "service/json_fields.h"

namespace service {

platform::http::Handler MarketRefreshHandler(std::shared_ptr<MarketFeed> feed) {
  return [feed](const platform::http::Request&, platform::http::Response& w) {
    // Start makes no thread for a feed that is off, so a request would have nobody to act on it.
    if (!feed->Enabled()) {
      return platform::http::Error(w, "no market data source is set: set QUOTES_URL or RATES_URL", 409);
    }
    feed->Refresh();
    (void)platform::http::WriteJSON(w, 202, platform::json::Value::Map{{"status", "refresh requested"}});
  };
}

platform::http::Handler MarketStatusHandler(std::shared_ptr<MarketFeed> feed) {
  return [feed](const platform::http::Request&, platform::http::Response& w) {
    // A copy made under the feed's lock: the whole reply describes one moment, even if a run ends
    // while it is written.
    const FeedStatus s = feed->Status();
    platform::json::Writer out;
    out.BeginObject();
    WriteOptionalTime(out, "LastRun", s.LastRun);
    WriteOptionalTime(out, "NextRun", s.NextRun);
    out.Key("Symbols");
    // An empty list goes out as null, not as an empty array; the errors below follow the same
    // rule.
    if (s.Symbols.empty()) {
      out.Null();
    } else {
      out.BeginArray();
      for (const auto& x : s.Symbols) {
        out.BeginObject();
        out.Key("Symbol");
        out.String(x.Symbol);
        WriteOptionalTime(out, "LastPriceDate", x.LastPriceDate);
        out.Key("Result");
        out.String(x.Result);
        out.EndObject();
      }
      out.EndArray();
    }
    out.Key("Rates");
    if (!s.Rates) {
      out.Null();
    } else {
      out.BeginObject();
      WriteOptionalTime(out, "LastRateDate", s.Rates->LastPriceDate);
      out.Key("Result");
      out.String(s.Rates->Result);
      out.EndObject();
    }
    out.Key("Errors");
    if (s.Errors.empty()) {
      out.Null();
    } else {
      out.BeginArray();
      for (const auto& e : s.Errors) out.String(e);
      out.EndArray();
    }
    out.Key("Enabled");
    out.Bool(s.Enabled);
    out.Key("Running");
    out.Bool(s.Running);
    out.EndObject();
    auto text = std::move(out).Finish();
    // Nothing has been sent up to here, so an encoding failure can still become a 500 reply.
    if (!text) return platform::http::Error(w, "failed to encode the market status: " + text.error().text, 500);
    platform::http::WriteReply(w, 200, *text);
  };
}

}  // namespace service
