/*
 * Checks base32 decoding, code generation and code validation against fixed instants passed as
 * arguments, so the outcome does not depend on the clock. The decoder's rules come first because
 * the generator and the validator take the secret as base32 text and report a bad one with the
 * same error text. Codes are then compared with published vectors, at the edges of a time step,
 * and with the oathtool program where it is installed. The tests share only constants, so they can
 * run in any order.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/totp/base32.h"
#include "platform/totp/totp.h"

namespace {

using platform::totp::DecodeBase32;
using platform::totp::GenerateCode;
using platform::totp::Validate;

// ASCII "12345678901234567890", the RFC 6238 SHA1 key.
constexpr const char* kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

TEST(Base32Test, DecodesOrRejects) {
  struct Case {
    std::string text;
    // Kept apart from bytes because "A" succeeds with no bytes while "" is an error.
    bool ok;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {kRfcSecret, true, "12345678901234567890"},
      {"MZXW6YTBOI", true, "foobar"},          // 8 + 2: tail gives 1 byte
      {"MY", true, "f"},                       // 2 -> 1
      {"MZXQ", true, "fo"},                    // 4 -> 2
      {"MZXW6", true, "foo"},                  // 5 -> 3
      {"MZXW6YQ", true, "foob"},               // 7 -> 4
      {"MZXW6YTB", true, "fooba"},             // 8 -> 5
      {"A", true, ""},                         // 1: ignored
      {"MZX", true, ""},                       // 3: ignored, not one byte
      {"MZXW6Y", true, ""},                    // 6: ignored, not three bytes
      {"MZXW6YTBA", true, "fooba"},            // 8 + 1
      {"MZXW6YTBMZX", true, "fooba"},          // 8 + 3
      {"MZXW6YTBMZXW6Y", true, "fooba"},       // 8 + 6
      {"", false, ""},
      {"mzxw6ytb", false, ""},
      {"MZXW6YTb", false, ""},
      {"MY======", false, ""},
      {"MZXW6YQ=", false, ""},
      {"MZXW 6YTB", false, ""},
      {" MZXW6YTB", false, ""},
      {"MZXW6YTB\n", false, ""},
      {"MZXW1YTB", false, ""},
      {"MZXW0YTB", false, ""},
      {"MZXW8YTB", false, ""},
      {"MZXW-YTB", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = DecodeBase32(c.text);
    // Has to stop the test on a mismatch, since the lines below read the value or the error
    // according to c.ok and must not read the one that is absent.
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.bytes);
    } else {
      EXPECT_EQ(got.error().text, "secret is not a valid base32");
    }
  }
}

// The code is text because leading zeros count, as in "005924"; the time is 64-bit because
// 20000000000 does not fit in 32 bits.
struct RfcVector {
  int64_t t;
  const char* code;
};

// RFC 6238 appendix B, SHA1 column, last six of the eight digits.
const std::vector<RfcVector> kRfcVectors = {
    {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
    {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
};

TEST(TotpTest, MatchesRfcVectors) {
  for (const auto& v : kRfcVectors) {
    SCOPED_TRACE(v.t);
    auto code = GenerateCode(kRfcSecret, v.t);
    ASSERT_TRUE(code.has_value()) << code.error().text;
    EXPECT_EQ(*code, v.code);
  }
}

// Steps last 30 seconds: 1111111080 is 37037036 * 30, so that step ends at 1111111109, and the
// seconds on either side belong to other steps.
TEST(TotpTest, CodeIsFixedWithinStep) {
  // 1111111109 lies in the step starting at 1111111080.
  EXPECT_EQ(GenerateCode(kRfcSecret, 1111111080).value(), "081804");
  EXPECT_EQ(GenerateCode(kRfcSecret, 1111111109).value(), "081804");
  EXPECT_NE(GenerateCode(kRfcSecret, 1111111079).value(), "081804");
  EXPECT_NE(GenerateCode(kRfcSecret, 1111111110).value(), "081804");
}

TEST(TotpTest, GenerateRejectsInvalidSecret) {
  for (const char* secret : {"", "gezdgnbv", "GEZDGNBV====", "GEZD GNBV"}) {
    SCOPED_TRACE(secret);
    auto code = GenerateCode(secret, 59);
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error().text, "secret is not a valid base32");
  }
}

// No minimum key length applies: a lone character is dropped by the decoder and leaves zero bytes,
// which is still a success.
TEST(TotpTest, ShortSecretsStillGiveSixDigits) {
  // "A" decodes to an empty key; HMAC still works on it.
  for (const char* secret : {"A", "MY"}) {
    SCOPED_TRACE(secret);
    auto code = GenerateCode(secret, 1234567890);
    ASSERT_TRUE(code.has_value()) << code.error().text;
    EXPECT_EQ(code->size(), 6u);
  }
}

TEST(TotpTest, ValidateAcceptsOnlyExactCurrentCode) {
  // The last second of its step, so a code from even one second later is refused: no neighbouring
  // step is tolerated.
  const int64_t t = 1111111109;  // code 081804
  struct Case {
    std::string code;
    bool want;
  };
  const std::vector<Case> cases = {
      {"081804", true},
      {"81804", false},    // leading zero missing
      {"0818040", false},  // seventh digit
      {"081804 ", false},
      {" 081804", false},
      {"081 804", false},
      {"081805", false},
      {GenerateCode(kRfcSecret, t - 30).value(), false},  // previous step
      {GenerateCode(kRfcSecret, t + 30).value(), false},  // next step
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto got = Validate(c.code, kRfcSecret, t);
    // A wrong code is a successful result holding false; an error is kept for a secret that cannot
    // be decoded.
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
}

// The secret is the lower-case form of the valid one. Its error must win even over a code of the
// wrong length, so a length check may not return false before the secret is decoded.
TEST(TotpTest, ValidateFailsOnInvalidSecretWhateverTheCode) {
  for (const char* code : {"081804", "0818040", ""}) {
    SCOPED_TRACE(code);
    auto got = Validate(code, "gezdgnbvgy3tqojqgezdgnbvgy3tqojq", 1111111109);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text, "secret is not a valid base32");
  }
}

// Gives the command's standard output without its trailing line ends, or an empty string if it
// cannot be started. The exit status is dropped, so callers must judge the output itself.
std::string runCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[128];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(TotpTest, AgreesWithOathtool) {
  if (std::system("command -v oathtool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "oathtool is not installed";
  }
  const std::vector<std::string> secrets = {kRfcSecret, "JBFHX9CSUMMI2IFV", "MZXW6YQ"};
  const std::vector<int64_t> times = {59, 1111111109, 1234567890, 1700000015, 2000000000};
  for (const auto& secret : secrets) {
    for (int64_t t : times) {
      SCOPED_TRACE(fmt::format("{} at {}", secret, t));
      std::time_t tt = static_cast<std::time_t>(t);
      std::tm utc{};
      // Broken down as UTC because the text built below is labelled UTC; local time would shift it
      // by the zone's offset. For 59 it reads "1970-01-01 00:00:59 UTC".
      gmtime_r(&tt, &utc);
      char when[64];
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
      std::string want =
          runCommand(fmt::format("oathtool --totp -b {} --now \"{}\" 2>/dev/null", secret, when));
      // Standard error is discarded, so a failed run shows up here as output of the wrong length.
      ASSERT_EQ(want.size(), 6u) << "oathtool said: " << want;
      EXPECT_EQ(GenerateCode(secret, t).value(), want);
    }
  }
}

}  // namespace
