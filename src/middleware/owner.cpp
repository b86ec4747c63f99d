#include "middleware/owner.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <string_view>

#include "middleware/session.h"
#include "platform/ascii.h"
#include "platform/http/reply.h"

namespace middleware {
namespace {

// Equality whose time depends on neither the position of a difference nor
// the lengths: both texts are hashed and the digests compared.
bool sameToken(std::string_view a, std::string_view b) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> da{}, db{};
  unsigned int la = 0, lb = 0;
  bool ok = EVP_Digest(a.data(), a.size(), da.data(), &la, EVP_sha256(), nullptr) == 1;
  ok &= EVP_Digest(b.data(), b.size(), db.data(), &lb, EVP_sha256(), nullptr) == 1;
  return ok && la == lb && CRYPTO_memcmp(da.data(), db.data(), la) == 0;
}

}  // namespace

bool IsOwner(const platform::http::Request& r, const std::string& apiToken) {
  if (!apiToken.empty()) {
    // Only the first Authorization header counts.
    if (auto auth = r.headers.Get("Authorization")) {
      const std::string_view v = platform::ascii::TrimBlanks(*auth);
      if (v.size() > 7 && platform::ascii::EqualsIgnoreCase(v.substr(0, 7), "bearer ")) {
        std::string_view given = v.substr(7);
        while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
        if (sameToken(given, apiToken)) return true;
      }
    }
  }
  return HasLiveSession(r);
}

void RefuseStranger(platform::http::Response& w) {
  w.headers.Set("WWW-Authenticate", "Bearer");
  platform::http::Error(w, "authentication required", 401);
}

}  // namespace middleware
