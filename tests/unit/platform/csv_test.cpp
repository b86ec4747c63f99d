/*
 * Checks the CSV reader, the writer and the guard for cells that a spreadsheet would run as
 * formulas. Reading first picks a separator from the first line and then splits the text into
 * records that carry their row number, or fails with a row and a message. Writing always uses
 * commas, and what it writes has to read back unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/csv/formula.h"
#include "platform/csv/reader.h"
#include "platform/csv/writer.h"

namespace {

using platform::csv::Read;
using Rows = std::vector<std::pair<int64_t, std::vector<std::string>>>;

// Reduces a document to plain pairs, which compare with == and print when a test fails.
Rows rowsOf(const platform::csv::Document& doc) {
  Rows out;
  for (const auto& r : doc.records) out.emplace_back(r.row, r.fields);
  return out;
}

TEST(CsvSniff, PicksTheSeparatorOfTheFirstLine) {
  struct Case {
    std::string text;
    char separator;
  };
  // Only the first line counts: the first text has four semicolons on its second line and still
  // gives a comma. In "a;b;c",d,e the two quoted semicolons would tie with the two commas and win
  // the tie if they were counted. Text without any separator falls back to the comma.
  const Case cases[] = {
      {"date,type,symbol\n1;2;3;4;5\n", ','},
      {"date;type;symbol\n", ';'},
      {"date\ttype\tsymbol\r\n", '\t'},
      {"\xEF\xBB\xBF" "date;type\n", ';'},
      // Separators inside quotes do not count.
      {"\"a;b;c\",d,e\n", ','},
      {"\"a,b,c\";d\n", ';'},
      {"single\n", ','},
      {"", ','},
      // Ties: tab over semicolon over comma.
      {"a;b,c\n", ';'},
      {"a\tb;c\n", '\t'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::csv::SniffSeparator(c.text), c.separator) << c.text;
  }
}

TEST(CsvRead, FieldsQuotesLineEndsAndRows) {
  struct Case {
    const char* name;
    std::string text;
    char separator;
    Rows rows;
  };
  // Skipped lines still use up a number: in the blank-line case the records are rows 1, 3 and 6,
  // and the line holding just a comma is skipped as blank too. A line break inside quotes does not
  // add a row, so the record after it is row 3 although it starts on the fourth line. Blanks are
  // part of an unquoted field but are dropped around a quoted one.
  const Case cases[] = {
      {"LF", "a,b\n1,2\n", ',', {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"CRLF without a final break", "a,b\r\n1,2", ',', {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"lone CR", "a,b\r1,2\r", ',', {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"byte-order mark", "\xEF\xBB\xBF" "a;b\n1;2\n", ';', {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"tabs", "a\tb\n1\t2\n", '\t', {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"blank lines skipped but counted", "a,b\n\n1,2\r\n\r\n,\n 3 ,4\n", ',',
       {{1, {"a", "b"}}, {3, {"1", "2"}}, {6, {" 3 ", "4"}}}},
      {"quoted separators, doubled quotes", "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n", ',',
       {{1, {"a", "b"}}, {2, {"x,y", "say \"hi\""}}}},
      {"a line break inside quotes stays in its record", "a,b\n\"1\n2\",3\n4,5\n", ',',
       {{1, {"a", "b"}}, {2, {"1\n2", "3"}}, {3, {"4", "5"}}}},
      {"empty fields and a trailing separator", "a,b,c\n,,x\n1,2,\n", ',',
       {{1, {"a", "b", "c"}}, {2, {"", "", "x"}}, {3, {"1", "2", ""}}}},
      {"blanks around a quoted field", "a;b\n  \"1,5\" ;2\n", ';', {{1, {"a", "b"}}, {2, {"1,5", "2"}}}},
      {"empty quoted field", "a,b\n\"\",1\n", ',', {{1, {"a", "b"}}, {2, {"", "1"}}}},
      {"nothing", "", ',', {}},
  };
  for (const auto& c : cases) {
    // No separator is passed in; Read finds it itself, which is why the result is checked for it.
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.name << ": " << doc.error().message;
    EXPECT_EQ(doc->separator, c.separator) << c.name;
    EXPECT_EQ(rowsOf(*doc), c.rows) << c.name;
  }
}

// One bad quote fails the whole read. An unclosed field swallows the rest of the text, so the
// error names row 3, where it was opened, and not the last row.
TEST(CsvRead, MalformedQuotesFailWithTheirRow) {
  struct Case {
    std::string text;
    int64_t row;
    std::string message;
  };
  const Case cases[] = {
      {"a,b\n1,2\n\"open,3\n4,5\n", 3, "a quoted field is never closed"},
      {"a,b\n1,2\n3,\"x\"y\n", 3, "unexpected text after a closing quote"},
  };
  for (const auto& c : cases) {
    auto doc = Read(c.text);
    ASSERT_FALSE(doc.has_value()) << c.text;
    EXPECT_EQ(doc.error().row, c.row) << c.text;
    EXPECT_EQ(doc.error().message, c.message) << c.text;
  }
}

// A comma, a quote, a line break or a leading blank brings on quoting, and inner quotes are
// doubled. A semicolon does not, because records are joined with commas.
TEST(CsvWrite, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string field;
    std::string written;
  };
  const Case cases[] = {
      {"AAPL", "AAPL"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" padded", "\" padded\""},
      {"semi;colon", "semi;colon"},
  };
  for (const auto& c : cases) {
    std::string out;
    platform::csv::AppendField(out, c.field);
    EXPECT_EQ(out, c.written) << c.field;
  }
  // The empty last field leaves a trailing comma, and the record ends in CR LF.
  std::string line;
  platform::csv::AppendRecord(line, {"date", "a,b", ""});
  EXPECT_EQ(line, "date,\"a,b\",\r\n");
}

TEST(CsvWrite, WhatIsWrittenReadsBack) {
  const std::vector<std::vector<std::string>> records = {
      {"symbol", "note"}, {"NOVO B", "say \"hi\", twice"}, {" x ", "multi\r\nline"}, {"", "end"}};
  std::string text;
  for (const auto& r : records) platform::csv::AppendRecord(text, {r[0], r[1]});
  auto doc = Read(text);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  // Stops here on a wrong count, since the loop below indexes both lists.
  ASSERT_EQ(doc->records.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(doc->records[i].fields, records[i]);
}

}  // namespace

namespace {

// A cell that starts with =, +, -, @, tab or CR gets an apostrophe in front. Text that already has
// apostrophes before such a character gets one more, so removing exactly one always restores it:
// '=X is written as ''=X. An apostrophe before anything else, as in 'quoted, is left alone in both
// directions.
TEST(CsvFormula, GuardedCellsReadBackAsTheirText) {
  // (text, cell written)
  const std::pair<std::string, std::string> cases[] = {
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"}, {"+1+1", "'+1+1"}, {"-5", "'-5"}, {"@SUM(1)", "'@SUM(1)"},
      {"\tX", "'\tX"}, {"\rX", "'\rX"}, {"'=X", "''=X"}, {"''+", "'''+"},
      {"SAP", "SAP"}, {"'quoted", "'quoted"}, {"'", "'"}, {"", ""}, {"A=B", "A=B"}, {"NOVO-B", "NOVO-B"},
  };
  for (const auto& [text, cell] : cases) {
    EXPECT_EQ(platform::csv::GuardFormula(text), cell) << text;
    EXPECT_EQ(platform::csv::UnguardFormula(cell), text) << cell;
  }
}

}  // namespace
