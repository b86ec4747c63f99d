/*
 * Turns the raw query text and the path segments of a request into typed values. The form decoded
 * by ReadQuery feeds Param, whose text suits the readers of times, methods and years; ReadAccounts
 * does the decoding itself, and ReadId works on the path alone. The readers keep no state, and the
 * error for a single bad value quotes the text as it was received.
 */
#include "api/query.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "platform/http/router.h"
#include "platform/quote.h"
#include "platform/timetext/rfc3339.h"
#include "platform/timetext/stored.h"

namespace api {

using platform::timetext::Time;

platform::Result<platform::http::Form> ReadQuery(std::string_view rawQuery) {
  auto form = platform::http::ParseUrlEncoded(rawQuery);
  if (!form) return platform::Invalid("invalid query: " + form.error().text);
  return form;
}

platform::Result<std::vector<std::string>> ReadAccounts(std::string_view rawQuery) {
  auto form = ReadQuery(rawQuery);
  if (!form) return std::unexpected(std::move(form.error()));
  return form->Values("account");
}

std::optional<std::string> Param(const platform::http::Form& form, std::string_view key) {
  for (const std::string& v : form.Values(key)) {
    // With "from=&from=2024-05-01" the empty first value is passed over and the date is taken.
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

platform::Result<Time> ReadTime(std::string_view key, std::string_view text) {
  if (auto day = platform::timetext::ParseDate(text)) return *day;
  std::string fixed(text);
  // Every space is replaced, so "2024-05-01T12:00:00 02:00" gets its '+' back, while "2024-05-01
  // 12:00:00Z" becomes "2024-05-01+12:00:00Z", which is no RFC 3339 time.
  std::replace(fixed.begin(), fixed.end(), ' ', '+');
  if (auto t = platform::timetext::ParseRfc3339(fixed)) return *t;
  return platform::Invalid(std::string(key) +
                               " must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, "
                               "such as 2024-05-01, not " +
                               platform::Quote(text),
                           std::string(key));
}

platform::Result<service::CostMethod> ReadMethod(std::string_view key, std::string_view text) {
  if (auto method = service::ParseCostMethod(text)) return *method;
  return platform::Invalid("unknown method " + platform::Quote(text) + ": want \"average\" or \"fifo\"",
                           std::string(key));
}

platform::Result<int> ReadYear(std::string_view key, std::string_view text) {
  // Exactly four digits leave 0 to 9999, so atoi below can neither fail nor overflow.
  if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return platform::Invalid(std::string(key) + " must be a four-digit year, not " + platform::Quote(text),
                             std::string(key));
  }
  return std::atoi(std::string(text).c_str());
}

platform::Result<int64_t> ReadId(const platform::http::Request& r, std::string_view what, size_t segment) {
  const std::string_view text = platform::http::PathSegment(r.path, segment);
  int64_t id = 0;
  // Eighteen digits stay below the int64_t limit of about 9.2e18, so strtoll cannot overflow. Text
  // refused here leaves id at 0, and the check below turns it away together with "0".
  if (!text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    id = std::strtoll(std::string(text).c_str(), nullptr, 10);
  }
  if (id <= 0) return platform::Invalid(fmt::format("invalid {} id {}", what, platform::Quote(text)), "id");
  return id;
}

}  // namespace api
