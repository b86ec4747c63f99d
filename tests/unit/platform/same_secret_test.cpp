/*
 * Checks that platform::SameSecret holds exactly when two strings have the same bytes and length,
 * whichever comes first.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/same_secret.h"

namespace {

TEST(SameSecretTest, EqualOnlyForTheSameBytes) {
  struct Case {
    std::string a;
    std::string b;
    bool want;
  };
  // The explicit length 3 matters: built from the bare literal, both strings would stop at the NUL
  // and equal "a".
  const std::vector<Case> cases = {
      {"", "", true},
      {"hunter2", "hunter2", true},
      {"hunter2", "hunter3", false},
      {"hunter2", "Hunter2", false},       // no case folding
      {"hunter2", "hunter", false},        // a prefix is not equal
      {"", "x", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},  // bytes past a NUL count
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(platform::SameSecret(c.a, c.b), c.want);
    EXPECT_EQ(platform::SameSecret(c.b, c.a), c.want);
  }
}

}  // namespace
