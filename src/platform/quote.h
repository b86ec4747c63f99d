// Quoting of texts for failure messages, the way "%q" writes them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` between double quotes, with \" and \\ for quotes and backslashes,
// \a \b \f \n \r \t \v for those controls, \xHH for other ASCII controls and
// for each byte that is not part of valid UTF-8, \uHHHH or \UHHHHHHHH for
// other non-printable characters; printable characters, non-ASCII included,
// are kept as they are. Hex digits are lower case.
std::string Quote(std::string_view text);

}  // namespace platform
