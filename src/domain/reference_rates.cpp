/*
 * Turns an XML list of daily reference rates into days of raw currency and rate texts, and rebases
 * rates quoted per euro onto another currency. A small scanner yields one tag at a time and drops
 * the text between tags; the reader keeps a stack of open elements to check nesting and to know
 * when a day ends. The first failure ends the read and carries the line the scanner has reached.
 * Dates and rates stay text while reading; the rebasing works on numbers.
 */
#include "domain/reference_rates.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/quote.h"

namespace domain {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         c == '-' || c == '.';
}

// The local part of a possibly prefixed name ("gesmes:Envelope" is "Envelope").
std::string_view localName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool closing = false;      // </name>
  bool selfClosing = false;  // <name/>
  // Compares names without their prefix; when an attribute repeats, the first one wins. The
  // pointer is into this tag and lasts no longer than it.
  const std::string* Get(std::string_view key) const {
    for (const auto& [k, v] : attributes) {
      if (localName(k) == key) return &v;
    }
    return nullptr;
  }
};

// Walks the text once, forwards. The text is not copied, so it must outlive the scanner. Lines are
// counted in advance() alone: a step that may pass a newline has to use it, while the bare moves
// of pos_ cross characters known not to be one.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  int64_t line() const { return line_; }

  // The next tag, nothing at the end of the text; text between tags,
  // comments, declarations and processing instructions are passed over.
  std::expected<std::optional<Tag>, ReferenceXmlFailure> next() {
    for (;;) {
      while (pos_ < s_.size() && s_[pos_] != '<') advance();
      if (pos_ >= s_.size()) return std::optional<Tag>{};
      // Has to come before the "<!" test, which a comment matches too: "<!-- <a> <b> -->" would
      // end after "<a>" there, and b would come back as a tag.
      if (s_.substr(pos_).starts_with("<!--")) {
        if (!skipPast("-->")) return fail("a comment is not closed");
        continue;
      }
      if (s_.substr(pos_).starts_with("<?")) {
        if (!skipPast("?>")) return fail("a processing instruction is not closed");
        continue;
      }
      if (s_.substr(pos_).starts_with("<!")) {
        if (!skipPast(">")) return fail("a declaration is not closed");
        continue;
      }
      return tag();
    }
  }

  std::unexpected<ReferenceXmlFailure> fail(std::string message) const {
    return std::unexpected(ReferenceXmlFailure{line_, std::move(message)});
  }

 private:
  void advance() {
    if (s_[pos_] == '\n') ++line_;
    ++pos_;
  }

  // When `end` is not found the position is left at the end of the text, so the failure names the
  // last line, not the one where the construct opened.
  bool skipPast(std::string_view end) {
    while (pos_ < s_.size()) {
      if (s_.substr(pos_).starts_with(end)) {
        pos_ += end.size();
        return true;
      }
      advance();
    }
    return false;
  }

  void skipBlanks() {
    while (pos_ < s_.size() && blank(s_[pos_])) advance();
  }

  std::string name() {
    const size_t from = pos_;
    while (pos_ < s_.size() && nameChar(s_[pos_])) ++pos_;
    return std::string(s_.substr(from, pos_ - from));
  }

  std::expected<std::optional<Tag>, ReferenceXmlFailure> tag() {
    advance();  // '<'
    Tag t;
    if (pos_ < s_.size() && s_[pos_] == '/') {
      t.closing = true;
      ++pos_;
    }
    t.name = name();
    if (t.name.empty()) return fail("a tag has no name");
    for (;;) {
      skipBlanks();
      if (pos_ >= s_.size()) return fail(fmt::format("the tag {} is not closed", platform::Quote(t.name)));
      if (s_[pos_] == '>') {
        ++pos_;
        return std::optional<Tag>(std::move(t));
      }
      if (s_.substr(pos_).starts_with("/>") && !t.closing) {
        pos_ += 2;
        t.selfClosing = true;
        return std::optional<Tag>(std::move(t));
      }
      // An end tag takes no attributes: after its name and blanks, ">" alone is accepted.
      if (t.closing) return fail(fmt::format("the end tag {} is not closed", platform::Quote(t.name)));
      std::string key = name();
      if (key.empty()) return fail(fmt::format("cannot read the attributes of {}", platform::Quote(t.name)));
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != '=') {
        return fail(fmt::format("the attribute {} has no value", platform::Quote(key)));
      }
      ++pos_;
      skipBlanks();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
        return fail(fmt::format("the value of {} is not quoted", platform::Quote(key)));
      }
      // The value runs to the same quote character that opened it, so the other kind may stand
      // inside.
      const char quote = s_[pos_];
      ++pos_;
      const size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] != quote) advance();
      if (pos_ >= s_.size()) return fail(fmt::format("the value of {} is not closed", platform::Quote(key)));
      t.attributes.emplace_back(std::move(key), std::string(s_.substr(from, pos_ - from)));
      ++pos_;
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  int64_t line_ = 1;
};

}  // namespace

// Blank or empty text does not count as XML. The byte order mark is dropped for this test only;
// the scanner passes over whatever precedes the first "<".
bool LooksLikeXml(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  return first != text.end() && *first == '<';
}

std::expected<std::vector<ReferenceDay>, ReferenceXmlFailure> ReadReferenceXml(std::string_view text) {
  Scanner in(text);
  std::vector<ReferenceDay> days;
  // Open elements; the depth at which the current day opened, if one is.
  std::vector<std::string> open;
  bool inDay = false;
  size_t dayDepth = 0;
  for (;;) {
    const int64_t line = in.line();
    auto next = in.next();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) break;
    const Tag& t = **next;
    if (t.closing) {
      // Names are compared with their prefix: "</Cube>" does not close "<a:Cube>".
      if (open.empty() || open.back() != t.name) {
        return in.fail(fmt::format("the end tag {} closes no open element", platform::Quote(t.name)));
      }
      open.pop_back();
      // A day opened under two elements has dayDepth 2 and is itself the third. Closing a rate
      // inside it leaves 3 open and the day goes on; closing the day leaves 2 and ends it.
      if (inDay && open.size() <= dayDepth) inDay = false;
      continue;
    }
    const int64_t row = std::max(line, in.line());
    if (localName(t.name) == "Cube") {
      const std::string* time = t.Get("time");
      const std::string* currency = t.Get("currency");
      const std::string* rate = t.Get("rate");
      // A time makes the Cube a day, whatever else it carries; a Cube with none of the three
      // attributes is mere grouping.
      if (time != nullptr) {
        if (inDay) return in.fail("a day (a Cube with a time) inside another day");
        days.push_back({row, *time, {}});
        // A self-closing day stays in the result without cells and takes no rates.
        if (!t.selfClosing) {
          inDay = true;
          dayDepth = open.size();
        }
      } else if (currency != nullptr || rate != nullptr) {
        if (!inDay) {
          return in.fail(fmt::format("a rate for {} outside a day (a Cube with a time)",
                                     platform::Quote(currency != nullptr ? *currency : "")));
        }
        if (currency == nullptr || rate == nullptr) return in.fail("a rate needs both currency and rate");
        days.back().Cells.push_back({row, *currency, *rate});
      }
    }
    if (!t.selfClosing) open.push_back(t.name);
  }
  if (!open.empty()) return in.fail(fmt::format("the element {} is not closed", platform::Quote(open.back())));
  if (days.empty()) return in.fail("no reference rates found: a day is an element Cube with a time");
  return days;
}

// Gives the worth of one unit of each currency in `base`, leaving out `base` itself; none when
// `base` has no rate. With USD 1.25 and GBP 0.8 per euro, base USD gives EUR 1.25 and GBP 1.25 /
// 0.8 = 1.5625. The rates are divisors, so they must not be zero.
std::optional<std::map<std::string, double>> RatesAgainst(const std::map<std::string, double>& perEuro,
                                                          std::string_view base) {
  double basePerEuro = 1;
  if (base != "EUR") {
    auto it = perEuro.find(std::string(base));
    if (it == perEuro.end()) return std::nullopt;
    basePerEuro = it->second;
  }
  std::map<std::string, double> out;
  if (base != "EUR") out.emplace("EUR", basePerEuro);
  for (const auto& [code, units] : perEuro) {
    if (code == base || code == "EUR") continue;
    out.emplace(code, basePerEuro / units);
  }
  return out;
}

}  // namespace domain
