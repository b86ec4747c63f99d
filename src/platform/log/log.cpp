#include "platform/log/log.h"

#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace platform::logging {
namespace {

std::mutex stdoutMutex;
std::mutex stderrMutex;

// Writes all of `text` to `fd`, retrying after interruptions and partial
// writes. Gives up silently on any other failure.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// A request's log line is short: one write(2) puts it out whole, and taking
// a lock around it would line every thread up behind the slowest write.
void writeLocked(std::mutex& mutex, int fd, std::string_view text) {
  if (text.size() <= PIPE_BUF) {
    for (;;) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      if (n >= 0) {
        text.remove_prefix(static_cast<size_t>(n));
        break;
      }
      if (errno != EINTR) return;
    }
    if (text.empty()) return;
  }
  std::lock_guard<std::mutex> lock(mutex);
  writeAll(fd, text);
}

// The prefix changes once a second; each thread keeps the last one, which
// spares a local-time conversion on every request's log line.
const std::string& timestampNow() {
  thread_local long long cachedSecond = -1;
  thread_local std::string cached;
  const long long now = static_cast<long long>(std::time(nullptr));
  if (now != cachedSecond) {
    cached = Timestamp(now);
    cachedSecond = now;
  }
  return cached;
}

std::string logLine(std::string_view message) {
  const std::string& prefix = timestampNow();
  std::string line;
  line.reserve(prefix.size() + message.size() + 1);
  line += prefix;
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

// Length of the valid UTF-8 sequence of two or more bytes at s[i], or 0.
size_t utf8SequenceAt(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}

}  // namespace

std::string Timestamp(long long unixSeconds) {
  static std::once_flag tzOnce;
  std::call_once(tzOnce, [] { ::tzset(); });
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return "0000/00/00 00:00:00 ";
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Whether a HeldLines lives on this thread, and what it holds back; the
// buffer stays with the thread so holding costs no allocation per request.
thread_local bool holding = false;
thread_local std::string heldLines;

HeldLines::HeldLines() {
  holding = true;
  heldLines.clear();
}

HeldLines::~HeldLines() {
  holding = false;
  if (!heldLines.empty()) writeLocked(stderrMutex, STDERR_FILENO, heldLines);
  heldLines.clear();
}

void HeldLines::Discard() { heldLines.clear(); }

void Log(std::string_view message) {
  if (holding) {
    heldLines += logLine(message);
    return;
  }
  writeLocked(stderrMutex, STDERR_FILENO, logLine(message));
}

void Fatal(std::string_view message) {
  // Lines held back go first, and the fatal line is never held.
  if (holding) {
    holding = false;
    writeLocked(stderrMutex, STDERR_FILENO, heldLines);
    heldLines.clear();
  }
  Log(message);
  std::fflush(nullptr);
  std::_Exit(1);
}

void Stdout(std::string_view line) {
  std::string text(line);
  text += '\n';
  writeLocked(stdoutMutex, STDOUT_FILENO, text);
}

void StdoutRaw(std::string_view text) { writeLocked(stdoutMutex, STDOUT_FILENO, text); }

std::string EscapeControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += text[i++];
      continue;
    }
    if (b < 0x80) {
      switch (b) {
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          out += fmt::format("\\x{:02x}", b);
          break;
      }
      ++i;
      continue;
    }
    const size_t len = utf8SequenceAt(text, i);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", b);
      ++i;
    } else if (len == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace platform::logging
