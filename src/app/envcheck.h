// The three login settings start-up insists on.
#pragma once

#include "platform/error.h"

namespace app {

// Fails with "Missing: username", "Missing: password" or
// "Missing: AUTH_TOTP_SECRET" for the first setting (in that order) that is
// absent or empty in the process environment.
[[nodiscard]] platform::Status EnvCheck();

}  // namespace app
