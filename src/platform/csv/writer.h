// Writing CSV by RFC 4180: comma-separated, CRLF line ends, quotes only where
// a field needs them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::csv {

// Appends `field`, between double quotes (inner quotes doubled) when it
// holds a comma, a quote, a line break, or leading or trailing blanks.
void AppendField(std::string& out, std::string_view field);

// Appends the fields separated by commas, then CRLF.
void AppendRecord(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace platform::csv
