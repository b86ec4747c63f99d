/*
 * Holds one process-wide set of feed settings behind a setter and a getter, and parses the daily
 * fetch time.
 */
#include "service/feed_settings.h"

namespace service {
namespace {

FeedSettings& stored() {
  static FeedSettings settings;
  return settings;
}

int twoDigits(std::string_view s) {
  if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return -1;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

}  // namespace

// The length check makes the leading zero required: "07:30" gives 7 * 60 + 30 = 450, while "7:30"
// and "24:00" give nothing.
std::optional<int> ParseFetchAt(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  const int hour = twoDigits(text.substr(0, 2));
  const int minute = twoDigits(text.substr(3, 2));
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

void SetFeedSettings(FeedSettings settings) { stored() = std::move(settings); }
const FeedSettings& GetFeedSettings() { return stored(); }

}  // namespace service
