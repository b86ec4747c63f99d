// Path cleaning. A cleaned path starts with "/", holds no empty, "." or
// ".." segment, keeps a trailing "/" only when the input had one, and is
// its own clean form (otherwise the router would redirect forever).
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/http/router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string clean = platform::http::CleanPath(path);

  FUZZ_CHECK(!clean.empty() && clean.front() == '/');
  FUZZ_CHECK(clean.find("//") == std::string::npos);
  const std::string padded = clean + "/";
  FUZZ_CHECK(padded.find("/./") == std::string::npos);
  FUZZ_CHECK(padded.find("/../") == std::string::npos);
  if (clean != "/") FUZZ_CHECK((clean.back() == '/') == (!path.empty() && path.back() == '/'));
  FUZZ_CHECK(platform::http::CleanPath(clean) == clean);
  return 0;
}
