/*
 * Keeps text options in a map by name, each with its default and current value. Options are
 * defined first, then Parse overwrites current values and collects the remaining arguments, and
 * Get and Usage read the result. Parse does not put values back to their defaults, so a second
 * call builds on the first.
 */
#include "platform/flags/flags.h"

#include <utility>

#include "platform/quote.h"

namespace platform::flags {
namespace {

// `text` with every line feed followed by the usage indentation.
std::string indentUsage(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "    \t";
  }
  return out;
}

}  // namespace

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}

void FlagSet::String(std::string name, std::string defaultValue, std::string usage) {
  // The default is stored twice, so Usage still shows it after Parse has changed the value.
  Flag flag{defaultValue, std::move(usage), defaultValue};
  flags_.insert_or_assign(std::move(name), std::move(flag));
}

void FlagSet::UnlistedString(std::string name, std::string defaultValue) {
  Flag flag{defaultValue, "", defaultValue};
  flag.listed = false;
  flags_.insert_or_assign(std::move(name), std::move(flag));
}

std::expected<void, FlagSet::Exit> FlagSet::Parse(const std::vector<std::string>& args) {
  const auto fail = [this](std::string message) {
    return std::unexpected(Exit{2, message + "\n" + Usage()});
  };
  size_t i = 0;
  // Cleared up front, so Args is empty after a failed Parse.
  rest_.clear();
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option, or a lone "-"
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + arg);
    }
    // From here i points at the argument after the option, a possible value.
    ++i;
    bool hasValue = false;
    std::string_view value;
    // Only the first = separates: "-a=b=c" sets a to "b=c", and "-a=" sets it to the empty text.
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      hasValue = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Reached only when the name is not defined, so a program may define its own "help" or "h".
      if (name == "help" || name == "h") return std::unexpected(Exit{0, Usage()});
      return fail("flag provided but not defined: -" + std::string(name));
    }
    // The next argument is taken whatever it looks like, even "--" or one that starts with a dash.
    if (!hasValue && i < args.size()) {
      hasValue = true;
      value = args[i++];
    }
    if (!hasValue) return fail("flag needs an argument: -" + std::string(name));
    it->second.value = std::string(value);
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

const std::string& FlagSet::Get(std::string_view name) const {
  // Static, because a reference to it is returned.
  static const std::string kEmpty;
  auto it = flags_.find(name);
  return it == flags_.end() ? kEmpty : it->second.value;
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    if (!flag.listed) continue;
    out += "  -" + name + " string\n    \t" + indentUsage(flag.usage);
    if (!flag.defaultValue.empty()) out += " (default " + Quote(flag.defaultValue) + ")";
    out += '\n';
  }
  return out;
}

}  // namespace platform::flags
