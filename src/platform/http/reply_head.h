// The head of a reply as it goes on the wire: status line, the handler's
// fields, then the fields the server adds. Internal to the server.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/message.h"

namespace platform::http {

// Frames `out` for an HTTP/1.`version % 10` client: writes the whole head
// into `head` (cleared first) and, unless the reply is to a HEAD request or
// carries no body by its status, moves the body into `body`. The handler's
// fields keep their order with values trimmed of blanks; a reply without a
// type gets one sniffed from its first bytes; then come Date (unless the
// handler set one), Content-Length and the Connection field that the
// keep-alive choice calls for. Returns false, with nothing written, when the
// status cannot be sent (outside 0..999).
[[nodiscard]] bool FrameReply(Response& out, bool isHead, unsigned version, bool keepAlive,
                              std::string& head, std::string& body);

// The type of a reply that names none, from its first 512 bytes: text when
// they hold no control characters other than white space, else binary.
std::string_view DetectContentType(std::string_view body);

// The current time as a Date field value ("Sun, 20 Dec 2026 03:04:05 GMT"),
// computed at most once a second per thread. Valid until the thread's next
// call.
const std::string& HttpDate();

}  // namespace platform::http
