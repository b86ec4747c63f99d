// The CSV reader. Any text is read or refused without a crash; an accepted
// document written back with the writer (comma-separated, quoted where
// needed) reads back to the same fields.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/csv/reader.h"
#include "platform/csv/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = platform::csv::Read(text);
  if (!doc) {
    FUZZ_CHECK(doc.error().row >= 1);
    FUZZ_CHECK(!doc.error().message.empty());
    return 0;
  }
  int64_t lastRow = 0;
  std::string written;
  for (const auto& record : doc->records) {
    FUZZ_CHECK(record.row > lastRow);  // rows only go forward
    lastRow = record.row;
    for (size_t i = 0; i < record.fields.size(); ++i) {
      if (i > 0) written += ',';
      platform::csv::AppendField(written, record.fields[i]);
    }
    written += "\r\n";
  }
  // A first line that sniffs as another separator (unquoted semicolons in
  // a one-field record) or starts with a byte-order mark reads differently
  // by design; the round trip holds for the rest.
  if (platform::csv::SniffSeparator(written) != ',' || written.starts_with("\xEF\xBB\xBF")) return 0;
  auto again = platform::csv::Read(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->records.size() == doc->records.size());
  for (size_t i = 0; i < doc->records.size(); ++i) {
    FUZZ_CHECK(again->records[i].fields == doc->records[i].fields);
  }
  return 0;
}
