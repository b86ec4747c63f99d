/*
 * Computes a one-time code by hashing the step number under the decoded secret and cutting the
 * digest down to six digits. Validate computes the expected code through GenerateCode and
 * compares, so both share the same steps and errors. Nothing is kept between calls; the time comes
 * from the caller.
 */
#include "platform/totp/totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include <fmt/format.h>

#include "platform/totp/base32.h"

namespace platform::totp {
namespace {

constexpr int64_t kStepSeconds = 30;
constexpr uint32_t kModulus = 1000000;

// floor(t / step) also for times before the epoch.
uint64_t stepCounter(int64_t unixSeconds) {
  // Second -1 divides to 0 with remainder -1, so it is moved down to step -1.
  int64_t q = unixSeconds / kStepSeconds;
  if (unixSeconds % kStepSeconds < 0) --q;
  return static_cast<uint64_t>(q);
}

}  // namespace

Result<std::string> GenerateCode(std::string_view secret, int64_t unixSeconds) {
  auto key = DecodeBase32(secret);
  if (!key) return std::unexpected(key.error());

  std::array<unsigned char, 8> counter{};
  uint64_t c = stepCounter(unixSeconds);
  // The counter is hashed as eight bytes, most significant first, whatever the machine's byte
  // order.
  for (int i = 7; i >= 0; --i) {
    counter[i] = static_cast<unsigned char>(c & 0xff);
    c >>= 8;
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLen = 0;
  // key->data() is never null, which HMAC needs even for an empty key.
  if (HMAC(EVP_sha1(), key->data(), static_cast<int>(key->size()), counter.data(),
           counter.size(), digest.data(), &digestLen) == nullptr ||
      digestLen < 20) {
    OPENSSL_cleanse(key->data(), key->size());
    return Fail("compute hmac-sha1 failed");
  }
  OPENSSL_cleanse(key->data(), key->size());

  // The offset is at most 15, so the four bytes read end at index 18, within the 20 checked above.
  unsigned offset = digest[digestLen - 1] & 0x0f;
  uint32_t binary = (static_cast<uint32_t>(digest[offset] & 0x7f) << 24) |
                    (static_cast<uint32_t>(digest[offset + 1]) << 16) |
                    (static_cast<uint32_t>(digest[offset + 2]) << 8) |
                    static_cast<uint32_t>(digest[offset + 3]);
  return fmt::format("{:06d}", binary % kModulus);
}

Result<bool> Validate(std::string_view code, std::string_view secret, int64_t unixSeconds) {
  auto want = GenerateCode(secret, unixSeconds);
  if (!want) return std::unexpected(want.error());
  // The lengths must match first, because CRYPTO_memcmp reads want->size() bytes from both sides.
  return code.size() == want->size() &&
         CRYPTO_memcmp(code.data(), want->data(), want->size()) == 0;
}

}  // namespace platform::totp
