/*
 * Decodes Base32 text in two passes: the first refuses any character outside the alphabet, so the
 * second can pack symbols without checking them. Full groups of eight and the shorter tail share
 * one lambda, which is told how many bytes to emit.
 */
#include "platform/totp/base32.h"

#include <cstdint>

namespace platform::totp {
namespace {

int symbolValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// Bytes carried by a final group of n characters (n = 0..7).
constexpr int kTailBytes[8] = {0, 0, 1, 0, 2, 3, 0, 4};

}  // namespace

Result<std::string> DecodeBase32(std::string_view text) {
  if (text.empty()) return Fail("secret is not a valid base32");
  for (char c : text) {
    if (symbolValue(c) < 0) return Fail("secret is not a valid base32");
  }
  std::string out;
  out.reserve(text.size() * 5 / 8);
  auto decodeGroup = [&](std::string_view group, int bytes) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) {
      // Missing symbols count as zero bits, so a short group is still 40 bits wide and its first
      // byte sits at bits 39 to 32.
      bits = (bits << 5) | static_cast<uint64_t>(i < group.size() ? symbolValue(group[i]) : 0);
    }
    for (int i = 0; i < bytes; ++i) {
      out.push_back(static_cast<char>((bits >> (32 - 8 * i)) & 0xff));
    }
  };
  size_t full = text.size() / 8 * 8;
  for (size_t i = 0; i < full; i += 8) decodeGroup(text.substr(i, 8), 5);
  std::string_view tail = text.substr(full);
  decodeGroup(tail, kTailBytes[tail.size()]);
  return out;
}

}  // namespace platform::totp
