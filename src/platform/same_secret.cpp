/*
 * Hashes both texts with SHA-256 and compares the digests with CRYPTO_memcmp.
 */
#include "platform/same_secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

namespace platform {

bool SameSecret(std::string_view a, std::string_view b) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> da{}, db{};
  unsigned int la = 0, lb = 0;
  bool ok = EVP_Digest(a.data(), a.size(), da.data(), &la, EVP_sha256(), nullptr) == 1;
  // Unlike &&, &= hashes b even when hashing a failed; either failure yields false.
  ok &= EVP_Digest(b.data(), b.size(), db.data(), &lb, EVP_sha256(), nullptr) == 1;
  return ok && la == lb && CRYPTO_memcmp(da.data(), db.data(), la) == 0;
}

}  // namespace platform
