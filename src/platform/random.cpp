/*
 * Fills a string from OpenSSL's generator and returns either all requested bytes or a failure.
 */
#include "platform/random.h"

#include <openssl/rand.h>

#include <climits>

namespace platform {

Result<std::string> RandomBytes(size_t n) {
  // RAND_bytes takes its count as an int.
  if (n > static_cast<size_t>(INT_MAX)) return Fail("random bytes: request too large");
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Fail("random bytes: secure random source failed");
  }
  return out;
}

}  // namespace platform
