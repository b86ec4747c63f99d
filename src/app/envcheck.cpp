/*
 * Walks the required environment variables in a fixed order and stops at the first unset or empty
 * one.
 */
#include "app/envcheck.h"

#include <cstdlib>
#include <string>

namespace app {

platform::Status EnvCheck() {
  for (const char* name : {"username", "password", "AUTH_TOTP_SECRET"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return platform::Fail(std::string("Missing: ") + name);
  }
  return {};
}

}  // namespace app
