// The settings of the market data feed, which is off unless a source is set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace service {

struct FeedSettings {
  // A template with {symbol}, {from} and {to}, answering CSV with Date and
  // Close columns; empty: no quotes are fetched.
  std::string quotesUrl;
  // A reference-rate file (XML or CSV); empty: no rates are fetched.
  std::string ratesUrl;
  std::string caFile;          // a CA to trust beside the system's, for tests
  int fetchAtMinutes = 22 * 60;  // the daily run, minutes after midnight UTC
  // The returns' benchmark, fetched beside the symbols held; empty: none.
  std::string benchmark;

  bool Enabled() const { return !quotesUrl.empty() || !ratesUrl.empty(); }
};

// "HH:MM" (24-hour, UTC) as minutes after midnight; nothing for another text.
std::optional<int> ParseFetchAt(std::string_view text);

// Set once by start-up before serving; read afterwards.
void SetFeedSettings(FeedSettings settings);
const FeedSettings& GetFeedSettings();

}  // namespace service
