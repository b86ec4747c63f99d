/*
 * Checks the byte-level text helpers: trimming, hex digits, case folding and the character classes
 * for HTTP and MIME tokens. They work on ASCII alone, so the tables lean on the characters just
 * outside each range and on bytes from 0x80 up, which must come through unchanged or be refused.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ascii.h"

namespace {

namespace ascii = platform::ascii;

// Line breaks stay, and so does U+00A0, which is the two bytes c2 a0 in UTF-8.
TEST(AsciiTest, TrimBlanksTakesSpacesAndTabsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},          {" \t ", ""},          {"a", "a"},
      {" a b\t", "a b"}, {"\ra\n", "\ra\n"},    {"\xc2\xa0" "a", "\xc2\xa0" "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii::TrimBlanks(c.in), c.out) << c.in;
}

TEST(AsciiTest, HexValueAndDigits) {
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(ascii::HexValue(c), c - '0');
  // Ties the value to both letter cases and to the output table: for v = 12 the letters are 'c'
  // and 'C', and kLowerHex[12] is 'c'.
  for (int v = 10; v < 16; ++v) {
    EXPECT_EQ(ascii::HexValue(static_cast<char>('a' + v - 10)), v);
    EXPECT_EQ(ascii::HexValue(static_cast<char>('A' + v - 10)), v);
    EXPECT_EQ(ascii::kLowerHex[v], 'a' + v - 10);
  }
  // These sit right beside the valid ranges, such as '/' before '0' and ':' after '9'. Where char
  // is signed, \x80 is negative, so it must not be used as a table index unconverted.
  for (char c : std::string("gG/:@`\x80 ")) EXPECT_EQ(ascii::HexValue(c), -1) << int(c);
  EXPECT_TRUE(ascii::IsDigit('7'));
  EXPECT_FALSE(ascii::IsDigit('a'));
}

TEST(AsciiTest, EqualsIgnoreCaseFoldsAsciiLettersOnly) {
  EXPECT_TRUE(ascii::EqualsIgnoreCase("Content-Type", "content-TYPE"));
  EXPECT_FALSE(ascii::EqualsIgnoreCase("Date", "Dates"));
  EXPECT_FALSE(ascii::EqualsIgnoreCase("[", "{"));  // 0x5b and 0x7b differ by the case bit
  // The UTF-8 forms of é and É, whose last bytes also differ only by 0x20.
  EXPECT_FALSE(ascii::EqualsIgnoreCase("\xc3\xa9", "\xc3\x89"));
}

TEST(AsciiTest, ToLowerFoldsAsciiCapitalsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Example.COM:8080", "example.com:8080"},
      {"@[`{", "@[`{"},  // the neighbours of A-Z and a-z stay
      {"ÃtÃ©", "ÃtÃ©"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii::ToLower(c.in), c.out) << c.in;
}

// An HTTP token refuses braces; a MIME token takes them.
TEST(AsciiTest, TokenCharacters) {
  struct Case {
    char c;
    bool http;
    bool mime;
  };
  const std::vector<Case> cases = {
      {'a', true, true},   {'Z', true, true},   {'0', true, true},   {'-', true, true},
      {'!', true, true},   {'~', true, true},   {'{', false, true},  {'}', false, true},
      {'(', false, false}, {'=', false, false}, {'"', false, false}, {'/', false, false},
      {' ', false, false}, {'\t', false, false}, {'\x7f', false, false}, {'\x80', false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii::IsTokenChar(c.c), c.http) << int(c.c);
    EXPECT_EQ(ascii::IsMimeTokenChar(c.c), c.mime) << int(c.c);
  }
}

}  // namespace
