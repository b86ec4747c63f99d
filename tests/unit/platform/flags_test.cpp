/*
 * Pins down the command-line parser: the usage listing, the values and leftover arguments after a
 * parse, and the exit code with its stderr text. The parsing tests build their options anew
 * through serverFlags, so no value set by one case reaches the next. A parse that ends the program
 * must yield its message line, if any, followed by the usage listing, which is why kUsage serves
 * several tests.
 */
#include "platform/flags/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::flags::FlagSet;

// An empty default adds no suffix of its own: the bracketed words on the host line belong to its
// usage text, while port gets its quoted "8080" appended.
const std::string kUsage =
    "Usage of ./portfolio:\n"
    "  -host string\n"
    "    \tHost/IP to listen on (default: all interfaces)\n"
    "  -port string\n"
    "    \tPort to listen on (default \"8080\")\n";

// The server's own two options, defined port first to show that the
// listing is sorted by name.
FlagSet serverFlags() {
  FlagSet set("./portfolio");
  set.String("port", "8080", "Port to listen on");
  set.String("host", "", "Host/IP to listen on (default: all interfaces)");
  return set;
}

TEST(FlagSet, UsageListing) { EXPECT_EQ(serverFlags().Usage(), kUsage); }

// A line break inside the usage text continues at the same indent, and the default follows the
// last line only.
TEST(FlagSet, UsageQuotesDefaultAndIndentsLines) {
  FlagSet set("prog");
  set.String("name", "a\"b\\c", "first line\nsecond line");
  EXPECT_EQ(set.Usage(),
            "Usage of prog:\n"
            "  -name string\n"
            "    \tfirst line\n"
            "    \tsecond line (default \"a\\\"b\\\\c\")\n");
}

// Defaults are quoted like every other text in messages: controls, bytes
// that are not UTF-8 and non-printable characters escaped, the rest kept.
TEST(FlagSet, UsageQuotesDefaultsLikeMessages) {
  struct Case {
    std::string defaultValue;
    std::string quoted;
  };
  // The no-break space C2 A0 is valid UTF-8 but not printable, so it is escaped, while the letter
  // C3 A9 stays as it is. Its literal is split before "b" because the compiler would otherwise
  // read that letter as one more hex digit of the escape.
  const std::vector<Case> cases = {
      {"8080", R"("8080")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\tb\x01", R"("a\tb\x01")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"a\xc2\xa0" "b", R"("a\u00a0b")"},
      {"bad\xff", R"("bad\xff")"},
  };
  for (const auto& c : cases) {
    FlagSet set("prog");
    set.String("name", c.defaultValue, "usage");
    EXPECT_EQ(set.Usage(), "Usage of prog:\n  -name string\n    \tusage (default " + c.quoted + ")\n")
        << c.quoted;
  }
}

TEST(FlagSet, Values) {
  struct Case {
    std::vector<std::string> args;
    std::string host;
    std::string port;
    std::vector<std::string> rest;
  };
  // The value follows "=" or is the next argument, whatever that looks like: "-port -host" sets
  // port to "-host". Only the first "=" splits, so "-port==5" gives "=5", and the last of repeated
  // options wins. Parsing ends at the first argument that is no option, a lone "-" included, and
  // that argument stays in the rest; "--" ends it too but is dropped.
  const std::vector<Case> cases = {
      {{}, "", "8080", {}},
      {{"-host", "127.0.0.1", "-port", "9090"}, "127.0.0.1", "9090", {}},
      {{"--port=1"}, "", "1", {}},
      {{"--host", "::1"}, "::1", "8080", {}},
      {{"-port=1", "--port", "2", "-port=3"}, "", "3", {}},
      {{"-port="}, "", "", {}},
      {{"-port==5"}, "", "=5", {}},
      {{"-port", "-host"}, "", "-host", {}},
      {{"-port", ""}, "", "", {}},
      {{"-port", "1", "serve", "-host", "h"}, "", "1", {"serve", "-host", "h"}},
      {{"-", "-port", "1"}, "", "8080", {"-", "-port", "1"}},
      {{"--", "-port", "1"}, "", "8080", {"-port", "1"}},
      {{"-host", "h", "--", "--"}, "h", "8080", {"--"}},
      {{"x", "-nope", "-help"}, "", "8080", {"x", "-nope", "-help"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FlagSet set = serverFlags();
    auto got = set.Parse(c.args);
    ASSERT_TRUE(got.has_value()) << got.error().stderrText;
    EXPECT_EQ(set.Get("host"), c.host);
    EXPECT_EQ(set.Get("port"), c.port);
    EXPECT_EQ(set.Args(), c.rest);
  }
}

TEST(FlagSet, Exits) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // the line before the usage listing, if any
  };
  // Names are case-sensitive. The messages about names show one dash even if two were typed, while
  // the syntax errors repeat the argument as given. Reading stops at the first error or help
  // request, so the "-nope" after "-h" goes unreported and the code is 0.
  const std::vector<Case> cases = {
      {{"-nope"}, 2, "flag provided but not defined: -nope\n"},
      {{"--nope=1"}, 2, "flag provided but not defined: -nope\n"},
      {{"-Port", "1"}, 2, "flag provided but not defined: -Port\n"},
      {{"-host", "h", "-nope", "x"}, 2, "flag provided but not defined: -nope\n"},
      {{"-port"}, 2, "flag needs an argument: -port\n"},
      {{"-host", "x", "--port"}, 2, "flag needs an argument: -port\n"},
      {{"---port"}, 2, "bad flag syntax: ---port\n"},
      {{"-=x"}, 2, "bad flag syntax: -=x\n"},
      {{"--=x"}, 2, "bad flag syntax: --=x\n"},
      {{"-h"}, 0, ""},
      {{"-help"}, 0, ""},
      {{"--h"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-help=yes"}, 0, ""},
      {{"-port", "1", "-h", "-nope"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FlagSet set = serverFlags();
    auto got = set.Parse(c.args);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().stderrText, c.message + kUsage);
  }
}

// Reading an undefined name is no error, so a misspelt name looks just like an option whose value
// is empty.
TEST(FlagSet, UndefinedNameReadsEmpty) {
  FlagSet set = serverFlags();
  EXPECT_EQ(set.Get("nope"), "");
}

}  // namespace

namespace {

TEST(FlagSet, UnlistedOptionsParseButStayOutOfTheListing) {
  platform::flags::FlagSet set = serverFlags();
  set.UnlistedString("backup", "");
  // Byte for byte the same listing as with two options, although a third is now defined.
  EXPECT_EQ(set.Usage(), kUsage);
  ASSERT_TRUE(set.Parse({"-backup", "/tmp/copy.db", "-port=9"}).has_value());
  EXPECT_EQ(set.Get("backup"), "/tmp/copy.db");
  EXPECT_EQ(set.Get("port"), "9");
}

}  // namespace
