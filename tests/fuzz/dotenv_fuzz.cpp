// The ".env" reader. An accepted text yields distinct, non-empty keys, and
// the entries written back as KEY='value' lines read back the same.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/dotenv/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = platform::dotenv::Parse(text);
  if (!entries) return 0;

  std::set<std::string> keys;
  std::string written;
  decltype(entries)::value_type kept;
  for (const auto& [key, value] : *entries) {
    FUZZ_CHECK(!key.empty());
    FUZZ_CHECK(keys.insert(key).second);
    // Single quotes hold any text but a quote or a backslash before one;
    // carriage returns before a line feed are dropped on reading, and an
    // "export " prefix is not part of a key.
    if (value.find_first_of("'\\\r") != std::string::npos || key.starts_with("export")) continue;
    written += key + "='" + value + "'\n";
    kept.emplace_back(key, value);
  }
  auto again = platform::dotenv::Parse(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == kept);
  return 0;
}
