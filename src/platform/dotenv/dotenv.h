// Reader of the ".env" configuration file: a parser for its statements and
// the merge of its keys into the process environment.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace platform::dotenv {

// Parses a whole configuration text. On success returns every key the text
// defines, in the order of each key's first definition; a later statement for
// a key replaces the earlier value in place. The empty key (from "=v" or from
// a last line without separator and without final line feed) is never
// returned. On any syntax error fails with a readable text and returns
// nothing; the text is not meant for end users.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> Parse(
    std::string_view content);

// Reads the file at `path` whole, parses it and then puts every key into the
// process environment unless the environment already holds a variable of
// that name, even one set to the empty text. A key that cannot be set is
// skipped without error. Fails when the file is absent, unreadable or
// malformed; the environment is then left unchanged.
[[nodiscard]] Status Load(const std::string& path);

}  // namespace platform::dotenv
