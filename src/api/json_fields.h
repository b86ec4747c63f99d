// Object members the valuation and performance replies write alike: a
// figure or time that may be unknown, a list that may be empty, and the "Missing"
// block naming the prices and rates a figure lacked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/quantity.h"
#include "platform/json/writer.h"

namespace api {

// A share count: an integer when whole (as every count was written before
// fractions), else its shortest decimal ("2.5", "0.33333333").
void WriteShares(platform::json::Writer& w, const domain::Quantity& shares);

// "key": the number, or null when unknown.
void WriteOptionalNumber(platform::json::Writer& w, std::string_view key, const std::optional<double>& v);
// "key": the time, or null when unknown.
void WriteOptionalTime(platform::json::Writer& w, std::string_view key,
                       const std::optional<platform::timetext::Time>& v);
// "key": the texts as an array, or null when there are none.
void WriteTextList(platform::json::Writer& w, std::string_view key, const std::vector<std::string>& list);
// "Missing":{"Prices":…,"Rates":…}, each a text list as above.
void WriteMissing(platform::json::Writer& w, const std::vector<std::string>& prices,
                  const std::vector<std::string>& rates);

}  // namespace api
