// Reading delimited text files (CSV and its semicolon and tab cousins) as
// spreadsheets and broker exports write them.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::csv {

// One record of the file. `row` is its number as a spreadsheet shows it:
// the first record is row 1, and blank records count although they are not
// returned.
struct Record {
  int64_t row = 0;
  std::vector<std::string> fields;
};

struct Document {
  char separator = ',';
  std::vector<Record> records;  // blank records left out
};

// Why a file could not be read, and the row where that was noticed.
struct ReadFailure {
  int64_t row = 0;
  std::string message;
};

// The separator of a file from its first line: whichever of comma,
// semicolon and tab occurs most often outside quotes (ties go to tab, then
// semicolon); comma when none occurs.
char SniffSeparator(std::string_view text);

// Reads `text` with the sniffed separator. A UTF-8 byte-order mark is
// dropped; records end at LF, CRLF or a lone CR; a field may be quoted with
// double quotes, a doubled quote standing for one, and may then hold
// separators and line breaks. Records whose fields are all empty or blank
// are skipped. Fails on a quote left open at the end of the text and on
// text between a closing quote and the next separator.
[[nodiscard]] std::expected<Document, ReadFailure> Read(std::string_view text);

// The same, one record at a time: hands each to `each` as it is read and
// gives the separator. A failure comes after the records before it, so a
// caller that must see a whole file or none reads it twice.
[[nodiscard]] std::expected<char, ReadFailure> ReadEach(std::string_view text,
                                                        const std::function<void(Record&&)>& each);

}  // namespace platform::csv
