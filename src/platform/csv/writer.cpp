/*
 * Builds CSV text by appending to the caller's string; a record passes its fields one by one
 * through AppendField.
 */
#include "platform/csv/writer.h"

namespace platform::csv {

void AppendField(std::string& out, std::string_view field) {
  // front() and back() need a non-empty field, hence the empty check before them; an empty field
  // is written as nothing.
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' ' ||
                                         field.front() == '\t' || field.back() == '\t'));
  if (!quote) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    // Doubling writes a"b as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendRecord(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out.push_back(',');
    first = false;
    AppendField(out, f);
  }
  out.append("\r\n");
}

}  // namespace platform::csv
