/*
 * Answers a login post: it holds back clients that failed too often, compares name and password
 * with the environment, checks the one-time code, and only then registers a session token and
 * sends it as a cookie. The overload without arguments picks the clock, token source and guard and
 * hands them to the other, whose lambda does the work. Guard and device cookies outlive a request
 * and are shared by all calls of the handler. With a guard, each 401 and each success is reported
 * to one of them, and that decides how later requests are treated.
 */
#include "website/login.h"

#include <openssl/crypto.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "middleware/session.h"
#include "platform/ascii.h"
#include "platform/base64.h"
#include "platform/http/cookie.h"
#include "platform/http/form.h"
#include "platform/http/reply.h"
#include "platform/random.h"
#include "platform/same_secret.h"
#include "platform/totp/totp.h"

namespace website {
namespace {

constexpr size_t kTokenBytes = 32;

// An unset variable and an empty one both come back as "", so the handler's empty() test covers
// both. The null check is needed because a std::string must not be built from a null pointer.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The system clock, not a steady one: one-time-code steps are counted from the Unix epoch.
int64_t wallClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

platform::Result<std::string> generateSessionToken() {
  auto bytes = platform::RandomBytes(kTokenBytes);
  if (!bytes) return std::unexpected(bytes.error());
  std::string token = platform::Base64UrlEncode(*bytes);
  // Wipes the raw bytes once they are encoded. A plain memset on a buffer about to be freed may be
  // optimised away, this call is not.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return token;
}

platform::http::Handler LoginHandler() {
  std::shared_ptr<middleware::LoginGuard> guard;
  std::shared_ptr<middleware::DeviceCookies> devices;
  // Read once, when the handler is made, unlike the credentials. Case does not matter, and an
  // unset variable gives "", which leaves the guard on.
  if (platform::ascii::ToLower(env("LOGIN_GUARD")) != "off") {
    guard = std::make_shared<middleware::LoginGuard>();
    devices = std::make_shared<middleware::DeviceCookies>(middleware::DeviceCookieKey());
  }
  return LoginHandler(wallClockSeconds, generateSessionToken, std::move(guard), std::move(devices));
}

platform::http::Handler LoginHandler(std::function<int64_t()> now,
                                     std::function<platform::Result<std::string>()> newToken,
                                     std::shared_ptr<middleware::LoginGuard> guard,
                                     std::shared_ptr<middleware::DeviceCookies> devices) {
  if (!guard) devices.reset();  // without a throttle there is nothing to be exempt from
  return [now = std::move(now), newToken = std::move(newToken), guard = std::move(guard),
          devices = std::move(devices)](const platform::http::Request& r, platform::http::Response& w) {
    using platform::http::Error;
    const std::string wantUser = env("username");
    const std::string wantPassword = env("password");
    const std::string secret = env("AUTH_TOTP_SECRET");
    if (wantUser.empty() || wantPassword.empty() || secret.empty()) {
      Error(w, "env var missing", 500);
      return;
    }
    // A browser the owner logged in with before is not made to wait for
    // what strangers do; it answers for its own failures.
    std::optional<std::string> device;
    // `device` is set only here, so a non-empty `device` implies `devices`, and through the reset
    // above also `guard`. The later dereferences rely on this.
    if (devices) {
      if (auto value = platform::http::ReadCookie(r, middleware::kDeviceCookieName)) device = devices->Verify(*value);
    }
    const bool exempt = device && devices->Exempts(*device);
    // Before the credentials, so that a guess made while waiting learns nothing.
    if (guard && !exempt) {
      if (const int64_t wait = guard->SecondsToWait(r.remoteAddr); wait > 0) {
        w.headers.Set("Retry-After", std::to_string(wait));
        Error(w, fmt::format("too many attempts, try again in {} s", wait), 429);
        return;
      }
    }
    // Charges a failure to one party only: the device if it is exempt, otherwise the address. A
    // device that is recognised but no longer exempt therefore counts against the address again.
    // The 400 and 500 replies do not pass through here and count as no failure.
    const auto refuse = [&](std::string_view message) {
      if (exempt) {
        devices->Failed(*device);
      } else if (guard) {
        guard->Failed(r.remoteAddr);
      }
      Error(w, message, 401);
    };
    // Read once, so that the code check and the step bookkeeping below agree on the time even if a
    // step ends in between.
    const int64_t t = now();

    // Only the three fields are kept: a body of a million empty fields must
    // not cost a million entries.
    static constexpr std::string_view kFields[] = {"username", "password", "auth_code"};
    auto form = platform::http::ParseFormFields(r, kFields);
    if (!form) {
      Error(w, "invalid form data", 400);
      return;
    }
    const std::string password = form->Get("password");
    const std::string username = form->Get("username");
    const std::string code = form->Get("auth_code");
    if (password.empty() || username.empty() || code.empty()) {
      Error(w, "form value is empty", 400);
      return;
    }

    // Both comparisons always run, so the timing does not tell which failed.
    const bool passwordOk = platform::SameSecret(password, wantPassword);
    const bool usernameOk = platform::SameSecret(username, wantUser);
    // One message for both cases, so the reply does not tell which of the two was wrong.
    if (!(passwordOk && usernameOk)) {
      refuse("username or password is not valid");
      return;
    }

    // Two layers: an error means the check itself could not be done, while a false value means the
    // code is wrong. UseStep below runs only after a true value, so a wrong code does not use up
    // the step. With t = 1700000010 the step is 56666667, and it stays so for 30 seconds.
    auto valid = platform::totp::Validate(code, secret, t);
    if (!valid) {
      refuse("error validating TOTP code: " + valid.error().text);
      return;
    }
    // Each time step logs in once: a code seen on the wire cannot be replayed.
    if (!*valid || (guard && !guard->UseStep(t / 30))) {
      refuse("invalid auth code");
      return;
    }

    // Made before any success is recorded, so a failure here leaves neither session nor cookie.
    // The guard has already taken the time step by now.
    auto token = newToken();
    if (!token) {
      Error(w, "could not create session", 500);
      return;
    }
    // Stays empty without device cookies or when no new value can be made. The login then still
    // succeeds, just without a device cookie.
    std::string deviceValue;
    if (devices) {
      if (device) {
        devices->Succeeded(*device);
        deviceValue = devices->ValueFor(*device);
      } else if (auto fresh = devices->NewValue()) {
        deviceValue = std::move(*fresh);
      }
    }
    // Mirrors `refuse`: an exempt login was not judged by its address, so it leaves the address's
    // record alone.
    if (guard && !exempt) guard->Succeeded(r.remoteAddr);
    middleware::RegisterSession(*token);
    // Add, not Set: a second Set-Cookie header may follow, and both must reach the browser.
    w.headers.Add("Set-Cookie", platform::http::SetCookieValue({.name = "session",
                                                                .value = *token,
                                                                .path = "/",
                                                                .maxAge = middleware::kSessionLifetimeSeconds,
                                                                .httpOnly = true,
                                                                .secure = true,
                                                                .sameSiteLax = true}));
    if (!deviceValue.empty()) {
      w.headers.Add("Set-Cookie", platform::http::SetCookieValue({.name = std::string(middleware::kDeviceCookieName),
                                                                  .value = deviceValue,
                                                                  .path = "/auth/login",
                                                                  .maxAge = middleware::kDeviceCookieSeconds,
                                                                  .httpOnly = true,
                                                                  .secure = true,
                                                                  .sameSiteStrict = true}));
    }
    w.headers.Set("HX-Redirect", "/admin");
    w.WriteHeader(200);
  };
}

}  // namespace website
