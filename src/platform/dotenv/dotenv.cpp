#include "platform/dotenv/dotenv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

namespace platform::dotenv {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Length in bytes of the blank that starts at s[i], or 0. A blank is a tab,
// vertical tab, form feed, carriage return, space, U+0085 or U+00A0 (the
// UTF-8 sequences C2 85 and C2 A0); never a line feed.
size_t blankAt(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  switch (s[i]) {
    case '\t':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
      return 1;
    default:
      break;
  }
  if (static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size()) {
    const auto next = static_cast<unsigned char>(s[i + 1]);
    if (next == 0x85 || next == 0xA0) return 2;
  }
  return 0;
}

// Length in bytes of the white-space character that starts at s[i], or 0.
// Used only between statements: the blanks, the line feed and the other
// Unicode White_Space characters (U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
size_t whiteSpaceAt(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  if (s[i] == '\n') return 1;
  if (const size_t n = blankAt(s, i)) return n;
  if (i + 2 >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]);
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80 &&
      ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

// True when the text just before s[i] is a blank.
bool blankBefore(std::string_view s, size_t i) {
  if (i >= 1 && blankAt(s, i - 1) == 1) return true;
  return i >= 2 && blankAt(s, i - 2) == 2;
}

std::string_view trimBlanks(std::string_view s) {
  size_t begin = 0;
  while (const size_t n = blankAt(s, begin)) begin += n;
  size_t end = s.size();
  while (end > begin) {
    if (blankAt(s, end - 1) == 1) {
      --end;
    } else if (end - begin >= 2 && blankAt(s, end - 2) == 2) {
      end -= 2;
    } else {
      break;
    }
  }
  return s.substr(begin, end - begin);
}

bool isKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text of a double-quoted value with its backslash escapes resolved:
// \n is a line feed, \r a carriage return, \$ stays as it is (for the
// expansion step), and a backslash before any other character is dropped.
std::string unescapeDoubleQuoted(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out += raw[i];
      continue;
    }
    const char c = raw[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '$':
        out += "\\$";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// A parse of one configuration text. Holds the entries read so far, which
// are the only source of $NAME references.
class Parser {
 public:
  explicit Parser(std::string text) : src_(std::move(text)) {}

  Result<Entries> Run() {
    while (true) {
      skipBetweenStatements();
      if (pos_ >= src_.size()) break;
      auto key = readKey();
      if (!key) return std::unexpected(key.error());
      if (!key->has_value()) break;  // last line without separator: empty key
      skipBlanks();
      auto value = readValue();
      if (!value) return std::unexpected(value.error());
      set(**key, std::move(*value));
    }
    return std::move(entries_);
  }

 private:
  // Skips white space, empty lines and "#" comment lines.
  void skipBetweenStatements() {
    while (pos_ < src_.size()) {
      if (const size_t n = whiteSpaceAt(src_, pos_)) {
        pos_ += n;
      } else if (src_[pos_] == '#') {
        const size_t lf = src_.find('\n', pos_);
        pos_ = lf == std::string::npos ? src_.size() : lf;
      } else {
        break;
      }
    }
  }

  void skipBlanks() {
    while (const size_t n = blankAt(src_, pos_)) pos_ += n;
  }

  // Reads the optional "export" prefix, the key and its separator. Returns
  // no key when the text ends before a separator (a last line without
  // separator and without final line feed: a value for the empty key,
  // which comes to nothing).
  Result<std::optional<std::string>> readKey() {
    constexpr std::string_view kExport = "export";
    if (std::string_view(src_).substr(pos_).starts_with(kExport) &&
        blankAt(src_, pos_ + kExport.size()) > 0) {
      pos_ += kExport.size();
      skipBlanks();
    }
    const size_t start = pos_;
    while (pos_ < src_.size()) {
      if (const size_t n = blankAt(src_, pos_)) {
        pos_ += n;  // inner blanks stay part of the key
        continue;
      }
      const char c = src_[pos_];
      if (c == '=' || c == ':') {
        std::string_view key = trimBlanks(std::string_view(src_).substr(start, pos_ - start));
        ++pos_;
        return std::optional<std::string>(std::string(key));
      }
      if (!isKeyChar(c)) {
        return Fail(fmt::format("line {}: unexpected character {} in variable name",
                                lineAt(pos_), describe(c)));
      }
      ++pos_;
    }
    return std::optional<std::string>();
  }

  Result<std::string> readValue() {
    if (pos_ < src_.size() && (src_[pos_] == '"' || src_[pos_] == '\'')) {
      const char quote = src_[pos_];
      for (size_t i = pos_ + 1; i < src_.size(); ++i) {
        if (src_[i] != quote || src_[i - 1] == '\\') continue;
        std::string_view raw = std::string_view(src_).substr(pos_ + 1, i - pos_ - 1);
        pos_ = i + 1;
        if (quote == '\'') return std::string(raw);
        return expand(unescapeDoubleQuoted(raw));
      }
      return Fail(fmt::format("line {}: unterminated quoted value", lineAt(pos_)));
    }
    size_t end = src_.find_first_of("\n\r", pos_);
    if (end == std::string::npos) end = src_.size();
    std::string_view line = std::string_view(src_).substr(pos_, end - pos_);
    pos_ = end;
    // The value ends before the last "#" that follows a blank; a "#" that is
    // the value's first character does not count.
    for (size_t i = line.size(); i-- > 1;) {
      if (line[i] == '#' && blankBefore(line, i)) {
        line = line.substr(0, i);
        break;
      }
    }
    return expand(trimBlanks(line));
  }

  // Replaces $NAME and ${NAME} by the value an earlier statement gave NAME
  // (empty when none). "\$" becomes a literal "$" and what follows stays
  // literal; any other "$" is left unchanged.
  std::string expand(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\\' && i + 1 < text.size() && text[i + 1] == '$') {
        out += '$';
        i += 2;
        continue;
      }
      if (c != '$') {
        out += c;
        ++i;
        continue;
      }
      const bool braced = i + 1 < text.size() && text[i + 1] == '{';
      const size_t nameStart = i + (braced ? 2 : 1);
      size_t nameEnd = nameStart;
      while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
      const bool closed = !braced || (nameEnd < text.size() && text[nameEnd] == '}');
      if (nameEnd == nameStart || !closed) {
        out += '$';
        ++i;
        continue;
      }
      out += lookup(text.substr(nameStart, nameEnd - nameStart));
      i = nameEnd + (braced ? 1 : 0);
    }
    return out;
  }

  std::string_view lookup(std::string_view name) const {
    auto it = index_.find(std::string(name));
    if (it == index_.end()) return {};
    return entries_[it->second].second;
  }

  void set(const std::string& key, std::string value) {
    if (key.empty()) return;  // the empty key is never set
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) {
      entries_.emplace_back(key, std::move(value));
    } else {
      entries_[it->second].second = std::move(value);
    }
  }

  size_t lineAt(size_t pos) const {
    size_t line = 1;
    for (size_t i = 0; i < pos && i < src_.size(); ++i) {
      if (src_[i] == '\n') ++line;
    }
    return line;
  }

  static std::string describe(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\n') return "line feed";
    if (b < 0x20 || b >= 0x7F) return fmt::format("byte 0x{:02x}", b);
    return fmt::format("'{}'", c);
  }

  std::string src_;
  size_t pos_ = 0;
  Entries entries_;
  std::unordered_map<std::string, size_t> index_;
};

Result<std::string> readWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Fail(fmt::format("read {}: {}", path, std::strerror(err)));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

Result<Entries> Parse(std::string_view content) {
  std::string text;
  text.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    text += content[i];
  }
  return Parser(std::move(text)).Run();
}

Status Load(const std::string& path) {
  auto content = readWhole(path);
  if (!content) return std::unexpected(content.error());
  auto entries = Parse(*content);
  if (!entries) return Fail(fmt::format("parse {}: {}", path, entries.error().text));
  for (const auto& [key, value] : *entries) {
    if (key.empty() || std::getenv(key.c_str()) != nullptr) continue;
    // setenv cannot carry a NUL byte; such a key is skipped like any other
    // key that cannot be set.
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
    (void)::setenv(key.c_str(), value.c_str(), 1);
  }
  return {};
}

}  // namespace platform::dotenv
