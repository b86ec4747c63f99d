#include "platform/csv/reader.h"

namespace platform::csv {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view withoutBom(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

bool blank(const std::vector<std::string>& fields) {
  for (const auto& f : fields) {
    if (f.find_first_not_of(" \t") != std::string::npos) return false;
  }
  return true;
}

}  // namespace

char SniffSeparator(std::string_view text) {
  text = withoutBom(text);
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '\n' || c == '\r') {
      break;
    } else if (c == ',') {
      ++commas;
    } else if (c == ';') {
      ++semicolons;
    } else if (c == '\t') {
      ++tabs;
    }
  }
  if (tabs > 0 && tabs >= semicolons && tabs >= commas) return '\t';
  if (semicolons > 0 && semicolons >= commas) return ';';
  return ',';
}

std::expected<Document, ReadFailure> Read(std::string_view text) {
  Document doc;
  auto sep = ReadEach(text, [&doc](Record&& r) { doc.records.push_back(std::move(r)); });
  if (!sep) return std::unexpected(std::move(sep.error()));
  doc.separator = *sep;
  return doc;
}

std::expected<char, ReadFailure> ReadEach(std::string_view text, const std::function<void(Record&&)>& each) {
  text = withoutBom(text);
  const char sep = SniffSeparator(text);

  int64_t row = 1;
  // One record serves every row: its fields keep their room from row to
  // row unless `each` takes them.
  Record rec;
  size_t used = 0;  // fields of `rec` read for this row
  std::string field;
  auto endField = [&] {
    if (used < rec.fields.size()) {
      rec.fields[used].assign(field);
    } else {
      rec.fields.push_back(field);
    }
    ++used;
    field.clear();
  };
  auto endRecord = [&] {
    endField();
    rec.fields.resize(used);
    if (!blank(rec.fields)) {
      rec.row = row;
      each(std::move(rec));
    }
    used = 0;
    ++row;
  };

  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // At the start of a field. Blanks before an opening quote are dropped.
    size_t j = i;
    while (j < n && (text[j] == ' ' || (text[j] == '\t' && sep != '\t'))) ++j;
    if (j < n && text[j] == '"') {
      const int64_t opened = row;
      i = j + 1;
      for (;;) {
        const size_t q = text.find('"', i);
        if (q == std::string_view::npos) {
          return std::unexpected(ReadFailure{opened, "a quoted field is never closed"});
        }
        field.append(text.substr(i, q - i));
        if (q + 1 < n && text[q + 1] == '"') {
          field.push_back('"');
          i = q + 2;
          continue;
        }
        i = q + 1;
        break;
      }
      // Line breaks inside the quotes belong to this record and its row.
      while (i < n && (text[i] == ' ' || (text[i] == '\t' && sep != '\t'))) ++i;
      if (i < n && text[i] != sep && text[i] != '\n' && text[i] != '\r') {
        return std::unexpected(
            ReadFailure{row, "unexpected text after a closing quote"});
      }
    } else {
      size_t k = i;
      while (k < n && text[k] != sep && text[k] != '\n' && text[k] != '\r') ++k;
      field.append(text.substr(i, k - i));
      i = k;
    }
    if (i >= n) break;
    if (text[i] == sep) {
      endField();
      ++i;
      if (i == n) break;  // a trailing separator ends with an empty field
      continue;
    }
    // A line break: CRLF, LF or a lone CR.
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    ++i;
    endRecord();
  }
  if (!field.empty() || used > 0) endRecord();
  return sep;
}

}  // namespace platform::csv
