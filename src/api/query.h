// Reading a request's query and path: one reader per kind of value, so that
// every route takes the same spellings and says the same about a bad one.
// Each failure is invalid input naming the parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/http/form.h"
#include "platform/http/message.h"
#include "platform/timetext/time.h"
#include "service/valuation_settings.h"

namespace api {

// The query decoded; "invalid query: …" when it cannot be.
[[nodiscard]] platform::Result<platform::http::Form> ReadQuery(std::string_view rawQuery);

// The first non-empty value of `key`, if any: an empty one counts as absent.
std::optional<std::string> Param(const platform::http::Form& form, std::string_view key);

// The accounts `?account=NAME` names (repeatable); none: every account.
[[nodiscard]] platform::Result<std::vector<std::string>> ReadAccounts(std::string_view rawQuery);

// A time: RFC 3339 (a '+' of the offset that arrives as a space, because
// the client did not escape it, is read as '+'), or a plain date such as
// 2024-05-01 as midnight UTC.
[[nodiscard]] platform::Result<platform::timetext::Time> ReadTime(std::string_view key, std::string_view text);

// "average" or "fifo", exactly.
[[nodiscard]] platform::Result<service::CostMethod> ReadMethod(std::string_view key, std::string_view text);

// A four-digit year.
[[nodiscard]] platform::Result<int> ReadYear(std::string_view key, std::string_view text);

// The id in the path's segment `segment` (counted from 0: ".../{id}" is 1)
// of a `what`: a positive integer.
[[nodiscard]] platform::Result<int64_t> ReadId(const platform::http::Request& r, std::string_view what,
                                              size_t segment = 1);

}  // namespace api
