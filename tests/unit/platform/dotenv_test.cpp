/*
 * Checks the .env parser and the loader that puts its result into the process environment. Parse
 * turns text into key and value pairs, handling comments, quotes and references to earlier keys,
 * or returns an error for the whole text. Load applies such pairs from a file, and variables that
 * already exist win over it. The parse tests are plain tables; the load tests share a fixture that
 * makes a temporary directory and cleans up the variables they use.
 */
#include "platform/dotenv/dotenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(DotenvParse, Values) {
  struct Case {
    std::string name;
    std::string input;
    Entries want;
  };
  // A comment starts at the last '#' that has a blank before it, so "a #b #c" keeps "a #b", and a
  // '#' that begins the value is text. A repeated key keeps its first position but takes the last
  // value: B=1, A=2, B=3 gives B=3 and then A=2. A final line without a separator is dropped as
  // long as no line feed follows it; with one, the same line is a syntax error, as the
  // SyntaxErrors cases show.
  const std::vector<Case> cases = {
      {"plain", "KEY=abc", {{"KEY", "abc"}}},
      {"comment after blank", "KEY=abc # note", {{"KEY", "abc"}}},
      {"last comment wins", "KEY=a #b #c", {{"KEY", "a #b"}}},
      {"hash first is text", "KEY= #x", {{"KEY", "#x"}}},
      {"hash first then comment", "KEY= #x #y", {{"KEY", "#x"}}},
      {"hash without blank", "KEY=abc#def", {{"KEY", "abc#def"}}},
      {"empty at end", "KEY=", {{"KEY", ""}}},
      {"empty before line feed", "KEY=\nB=1", {{"KEY", ""}, {"B", "1"}}},
      {"blanks only", "KEY= \t \nB=1", {{"KEY", ""}, {"B", "1"}}},
      {"blanks trimmed", "KEY=  two words \t\v\f", {{"KEY", "two words"}}},
      {"export", "export KEY=v", {{"KEY", "v"}}},
      {"export with tab and blanks", "export\t  KEY = v", {{"KEY", "v"}}},
      {"colon", "KEY: v", {{"KEY", "v"}}},
      {"colon in value", "KEY=a:b=c", {{"KEY", "a:b=c"}}},
      {"export glued is a key", "exportKEY=v", {{"exportKEY", "v"}}},
      {"export alone is a key", "export=v", {{"export", "v"}}},
      {"inner blanks stay in key", "MY KEY \t= v", {{"MY KEY", "v"}}},
      {"dots digits underscores", "a.b_2=1", {{"a.b_2", "1"}}},
      {"comments and empty lines", "# c\n\n   # d\n\t\nA=1 # e\n# f", {{"A", "1"}}},
      {"first definition order", "B=1\nA=2\nB=3", {{"B", "3"}, {"A", "2"}}},
      {"empty file", "", {}},
      {"white space only", " \n\t\r\n  \n", {}},
      {"empty key comes to nothing", "=v\nA=1", {{"A", "1"}}},
      {"last line without separator", "KEY=1\nBARE", {{"KEY", "1"}}},
      {"last line words without separator", "KEY=1\n BARE WORDS\t", {{"KEY", "1"}}},
      {"export then end of text", "KEY=1\nexport ", {{"KEY", "1"}}},
      {"carriage return ends value", "A=1\rB=2", {{"A", "1"}, {"B", "2"}}},
      {"unicode white space between statements", "\xE3\x80\x80" "A=1", {{"A", "1"}}},
      // U+00A0 and U+0085 count as blanks everywhere a blank is allowed.
      {"nbsp around value", "KEY=\xC2\xA0value\xC2\xA0", {{"KEY", "value"}}},
      {"nbsp before separator", "KEY\xC2\xA0=v", {{"KEY", "v"}}},
      {"nbsp before comment", "KEY=a\xC2\xA0#c", {{"KEY", "a"}}},
      {"nel before comment", "KEY=a\xC2\x85#c", {{"KEY", "a"}}},
      {"nbsp after export", "export\xC2\xA0KEY=v", {{"KEY", "v"}}},
      {"other utf-8 kept", "KEY=caf\xC3\xA9 \xE2\x82\xAC", {{"KEY", "caf\xC3\xA9 \xE2\x82\xAC"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = platform::dotenv::Parse(c.input);
    // Needed before *got, which is valid only when parsing succeeded.
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
}

// In double quotes \n and \r become control characters and other backslashes are dropped, keeping
// the character after them. Single quotes decode nothing: an escaped quote does not close the
// value, but its backslash stays in it. A CR LF typed inside either kind becomes a bare line feed,
// whereas the escape \r still yields a real carriage return. A quote opens a quoted value only as
// its first character; in a"b" the quotes are literal.
TEST(DotenvParse, QuotedValues) {
  struct Case {
    std::string name;
    std::string input;
    Entries want;
  };
  const std::vector<Case> cases = {
      {"double", R"(KEY="a b")", {{"KEY", "a b"}}},
      {"single", "KEY='a b'", {{"KEY", "a b"}}},
      {"blanks kept inside", R"(KEY="  a  ")", {{"KEY", "  a  "}}},
      {"empty double", R"(KEY="")", {{"KEY", ""}}},
      {"empty single", "KEY=''", {{"KEY", ""}}},
      {"hash inside", R"(KEY="a #b")", {{"KEY", "a #b"}}},
      {"double backslash n is a line feed", R"(KEY="a\nb")", {{"KEY", "a\nb"}}},
      {"double backslash r is a carriage return", R"(KEY="a\rb")", {{"KEY", "a\rb"}}},
      {"single keeps backslash n", R"(KEY='a\nb')", {{"KEY", R"(a\nb)"}}},
      {"double drops other backslashes", R"(KEY="\q\"\'")", {{"KEY", R"(q"')"}}},
      {"escaped backslash before n", R"(KEY="\\n")", {{"KEY", R"(\n)"}}},
      {"escaped quote in double", R"(KEY="say \"hi\"")", {{"KEY", R"(say "hi")"}}},
      {"escaped quote in single", R"(KEY='it\'s')", {{"KEY", R"(it\'s)"}}},
      {"other quote inside", R"(KEY="it's")", {{"KEY", "it's"}}},
      {"multi-line double", "KEY=\"line1\nline2\"\nNEXT=1",
       {{"KEY", "line1\nline2"}, {"NEXT", "1"}}},
      {"multi-line single", "KEY='line1\n  line2'\nNEXT=1",
       {{"KEY", "line1\n  line2"}, {"NEXT", "1"}}},
      {"crlf inside quotes", "A=1\r\nB=\"x\r\ny\"\r\nC='p\r\nq'\r\n",
       {{"A", "1"}, {"B", "x\ny"}, {"C", "p\nq"}}},
      {"comment after quote", "KEY=\"a\" # c\nB=1", {{"KEY", "a"}, {"B", "1"}}},
      {"comment glued to quote", "KEY='a'#c\nB=1", {{"KEY", "a"}, {"B", "1"}}},
      {"statement after quote on same line", "KEY=\"a\" B=2", {{"KEY", "a"}, {"B", "2"}}},
      // Text after the closing quote starts the next statement; at the very
      // end it is a last line without separator and comes to nothing.
      {"word after quote at end", "KEY=\"a\" junk", {{"KEY", "a"}}},
      {"quote not first is literal", R"(KEY=a"b")", {{"KEY", R"(a"b")"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = platform::dotenv::Parse(c.input);
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
}

// Names are runs of capitals, digits and underscores, so $Abc is the value of A followed by "bc",
// and $a stays as written. Lookups see only statements further up: an unknown or later name gives
// an empty string, and B=${B}y picks up the earlier B. Replaced text is not scanned again. Single
// quotes turn expansion off, and a backslash before the dollar keeps it literal.
TEST(DotenvParse, Expansion) {
  struct Case {
    std::string name;
    std::string input;
    std::string wantB;  // the value of B
  };
  const std::vector<Case> cases = {
      {"braced", "A=1\nB=${A}2", "12"},
      {"bare", "A=1\nB=$A-x", "1-x"},
      {"name is the longest run", "A=1\nAB=2\nB=$AB", "2"},
      {"lower-case letters end the name", "A=1\nB=$Abc", "1bc"},
      {"double-quoted", "A=1\nB=\"<${A}>\"", "<1>"},
      {"single-quoted stays literal", "A=1\nB='${A}'", "${A}"},
      {"unknown is empty", "B=x${Z}y", "xy"},
      {"later statement not seen", "B=$A\nA=1", ""},
      {"own earlier value", "B=x\nB=${B}y", "xy"},
      {"digits and underscore", "A_1=v\nB=$A_1", "v"},
      {"escaped dollar unquoted", "A=1\nB=\\$A", "$A"},
      {"escaped dollar double-quoted", "A=1\nB=\"\\$A \\${A}\"", "$A ${A}"},
      {"other backslash kept unquoted", "A=1\nB=\\n$A", "\\n1"},
      {"lower-case name unchanged", "a=1\nB=$a ${a}", "$a ${a}"},
      {"lone dollar", "B=5$ $", "5$ $"},
      {"unclosed brace unchanged", "A=1\nB=${A", "${A"},
      {"empty braces unchanged", "B=${}", "${}"},
      {"parenthesis unchanged", "A=1\nB=$(A)", "$(A)"},
      {"comment cut before expansion", "A=1\nB=$A #x", "1"},
      {"expanded value is not expanded again", "A=$$\nC=${A}\nB=$C", "$$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = platform::dotenv::Parse(c.input);
    ASSERT_TRUE(got.has_value()) << got.error().text;
    // A marker instead of an empty string, because an empty B is the expected result of one case
    // and must differ from a missing B.
    std::string b = "<unset>";
    for (const auto& [k, v] : *got) {
      if (k == "B") b = v;
    }
    EXPECT_EQ(b, c.wantB);
  }
}

// A single bad statement fails the whole text, even after good lines, so no partial result comes
// back. In KEY="abc\" the escaped quote does not close the value. The first string is only the
// label of the case.
TEST(DotenvParse, SyntaxErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bare word then more lines", "BARE\nKEY=1\n"},
      {"bare word with final line feed", "KEY=1\nBARE\n"},
      {"bare word in the middle", "A=1\nBARE\nB=2"},
      {"dash in key", "KEY-1=v"},
      {"quote in key", "K\"EY=v"},
      {"line feed before separator", "KEY\n=v"},
      {"export without key before line feed", "export \nA=1"},
      {"non-ascii letter in key", "CAF\xC3\xA9=v"},
      {"unclosed double", "KEY=\"abc"},
      {"unclosed double over lines", "KEY=\"abc\nB=1\n"},
      {"unclosed single", "KEY='abc\nB=1"},
      {"only escaped closing quote", R"(KEY="abc\")"},
      {"junk after quote before line feed", "KEY=\"a\" junk\nB=1"},
      {"error after good lines", "A=1\nB=2\nC D E\n"},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    auto got = platform::dotenv::Parse(input);
    ASSERT_FALSE(got.has_value());
    // Asks for some message without fixing its wording.
    EXPECT_FALSE(got.error().text.empty());
  }
}

// Each test gets a fresh directory and environment names unique to the
// process, removed again afterwards.
class DotenvLoad : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/dotenv_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Capitals, digits and underscores only, which is what the parser accepts as a name in ${...};
    // suffixes have to keep to that for the expansion test to mean anything.
    prefix_ = "DOTENV_TEST_" + std::to_string(getpid()) + "_";
  }
  // rmdir removes only empty directories, so the file and the subdirectory go first. Most tests
  // create just some of these, and the failed removals are ignored on purpose. Unsetting the
  // variables matters because Load changes the environment of the whole process, which later tests
  // share.
  void TearDown() override {
    for (const auto& n : names_) unsetenv(n.c_str());
    std::remove((dir_ + "/.env").c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }

  // Builds a variable name and records it for removal in TearDown. Tests should get every name
  // they set or load from here, or the variable outlives them.
  std::string name(const std::string& suffix) {
    names_.push_back(prefix_ + suffix);
    return names_.back();
  }
  std::string write(const std::string& content) {
    const std::string path = dir_ + "/.env";
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the path is handed to Load. A second call replaces the earlier content.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Tells an unset variable from one set to an empty string, which the tests need to keep apart.
  static std::string env(const std::string& n) {
    const char* v = std::getenv(n.c_str());
    return v ? std::string(v) : std::string("<unset>");
  }

  std::string dir_;
  std::string prefix_;
  std::vector<std::string> names_;
};

TEST_F(DotenvLoad, EnvironmentWinsEvenWhenEmpty) {
  const auto fresh = name("FRESH");
  const auto empty = name("EMPTY");
  const auto set = name("SET");
  const auto quoted = name("QUOTED");
  setenv(empty.c_str(), "", 1);
  setenv(set.c_str(), "from-env", 1);
  // The file mixes LF and CR LF line ends, the export form and a colon separator. The doubled
  // backslash puts the two characters \n into the file, so the line feed seen in the last check
  // comes from the parser.
  const auto path = write(fresh + "=file\n" + empty + "=file\r\nexport " + set + ": file\n" +
                          quoted + "=\"two\\nlines\"");
  ASSERT_TRUE(platform::dotenv::Load(path).has_value());
  EXPECT_EQ(env(fresh), "file");
  EXPECT_EQ(env(empty), "");
  EXPECT_EQ(env(set), "from-env");
  EXPECT_EQ(env(quoted), "two\nlines");
}

// The variable exists in the environment but not in the file, so ${...} expands to nothing and the
// value is "[]". References are resolved from the file's own statements alone.
TEST_F(DotenvLoad, ExpansionIgnoresEnvironment) {
  const auto z = name("Z");
  const auto b = name("B");
  setenv(z.c_str(), "from-env", 1);
  ASSERT_TRUE(platform::dotenv::Load(write(b + "=[${" + z + "}]\n")).has_value());
  EXPECT_EQ(env(b), "[]");
}

// The first line is valid and stands before the bad one, yet its variable must stay unset: the
// whole file has to parse before anything is applied.
TEST_F(DotenvLoad, NothingAppliedOnSyntaxError) {
  const auto a = name("A");
  const auto b = name("B");
  EXPECT_FALSE(platform::dotenv::Load(write(a + "=1\nBARE\n" + b + "=2\n")).has_value());
  EXPECT_EQ(env(a), "<unset>");
  EXPECT_EQ(env(b), "<unset>");
}

TEST_F(DotenvLoad, MissingOrUnreadableFile) {
  EXPECT_FALSE(platform::dotenv::Load(dir_ + "/.env").has_value());
  // A directory exists but cannot be read as a file, whatever rights the user has, so this covers
  // a read failure as opposed to a missing path.
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  EXPECT_FALSE(platform::dotenv::Load(dir_ + "/sub").has_value());
}

// Unlike a missing file, an empty one is a success that sets nothing.
TEST_F(DotenvLoad, EmptyFileIsFine) {
  EXPECT_TRUE(platform::dotenv::Load(write("")).has_value());
}

}  // namespace
