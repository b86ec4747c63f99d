// The process's two output streams: timestamped log lines on standard error
// and untimestamped progress text on standard output.
// Every call writes its text with unbuffered write(2) calls, so texts from
// different threads never interleave: a text of up to PIPE_BUF bytes in one
// call (which pipes and files take whole), a longer one while holding the
// stream's lock.
#pragma once

#include <string>
#include <string_view>

namespace platform::logging {

// Writes "YYYY/MM/DD hh:mm:ss " (local time), the message and a line feed to
// standard error. A message that already ends in a line feed gets no second
// one. Write failures are ignored.
void Log(std::string_view message);

// Holds back the lines this thread logs while it lives and writes them when
// it ends, unless Discard was called: a request that the server runs over
// again elsewhere then logs once, not twice. Not nested.
class HeldLines {
 public:
  HeldLines();
  ~HeldLines();
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;
  void Discard();
};

// Logs the message as Log does, then ends the process at once with exit
// status 1: no destructor, atexit handler or other cleanup runs (only the C
// stdio buffers are flushed), so open resources such as the database handle
// are not closed.
[[noreturn]] void Fatal(std::string_view message);

// Writes the line and a line feed to standard output.
void Stdout(std::string_view line);

// Writes the text to standard output as it is, without a line feed.
void StdoutRaw(std::string_view text);

// The text with every control character written as an escape, for log lines
// built from request data: \t, \n and \r as those two-character forms, the
// other bytes below 0x20 and 0x7F as \xHH, the C1 controls U+0080..U+009F
// as \u00HH, and bytes that are not part of valid UTF-8 as \xHH. Printable
// text, UTF-8 included, stays as it is; the result never holds a line feed.
std::string EscapeControl(std::string_view text);

// The log line prefix for `unixSeconds` in local time: "YYYY/MM/DD hh:mm:ss ".
std::string Timestamp(long long unixSeconds);

}  // namespace platform::logging
