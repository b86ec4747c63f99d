/*
 * Checks the URL-safe Base64 encoder against fixed pairs, and the random byte source for length
 * and variation.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "platform/random.h"

namespace {

TEST(Base64Test, EncodesUrlSafeWithPadding) {
  struct Case {
    std::string bytes;
    std::string want;
  };
  // Covers the three possible tail lengths. For "f", 0x66 splits into 011001 and 10 padded to
  // 100000, which are 25 and 32, so "Zg" plus two '=' to fill the group of four.
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "-_8="},           // '+' and '/' in the standard alphabet
      {"\xff\xff\xff", "____"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(platform::Base64UrlEncode(c.bytes), c.want);
  }
}

// Two equal draws of 32 bytes have a chance of 1 in 2^256, so the inequality does not make the
// test flaky. Asking for zero bytes is a success with an empty result, not an error.
TEST(RandomTest, GivesRequestedLengthAndVaries) {
  auto a = platform::RandomBytes(32);
  auto b = platform::RandomBytes(32);
  ASSERT_TRUE(a.has_value()) << a.error().text;
  ASSERT_TRUE(b.has_value()) << b.error().text;
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
  auto none = platform::RandomBytes(0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

}  // namespace
