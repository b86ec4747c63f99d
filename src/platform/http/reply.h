// Reply helpers shared by every handler.
#pragma once

#include <string_view>

#include "platform/http/message.h"

namespace platform::http {

// The plain-text error reply: drops any Content-Length, sets
// "text/plain; charset=utf-8" and "X-Content-Type-Options: nosniff", sends
// `status` and writes the message and one line feed. Other headers stay.
void Error(Response& w, std::string_view message, int status);

// A redirect to `target` with `status` (301, 303): "Location" (with each
// backslash written as %5C), and for GET
// and HEAD a text/html content type when none is set; GET also gets the body
// <a href="target">Reason</a>. and two line feeds.
void Redirect(const Request& r, Response& w, std::string_view target, int status);

// `text` with & < > " ' written as character references.
std::string HtmlEscape(std::string_view text);
// The same, appended to `out`.
void AppendHtmlEscaped(std::string& out, std::string_view text);

}  // namespace platform::http
