// Command-line option parsing: a small set of text-valued options written
// with one or two leading dashes.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::flags {

class FlagSet {
 public:
  // `program` is the invocation name shown in the usage listing (argv[0] as
  // given).
  explicit FlagSet(std::string program);

  // Defines the text option -`name` with its default and usage text.
  // Defining a name again replaces the earlier definition.
  void String(std::string name, std::string defaultValue, std::string usage);
  // The same, for an option the usage listing leaves out (an operator's
  // tool documented elsewhere, which keeps the listing as it was).
  void UnlistedString(std::string name, std::string defaultValue);

  // How the process should end instead of going on: the exit status and the
  // text to write to standard error.
  struct Exit {
    int code;
    std::string stderrText;
  };

  // Parses `args` (the arguments after argv[0]). Options take their value
  // after "=" in the same argument or from the next argument; a repeated
  // option keeps its last value. Parsing stops at the first argument that is
  // not an option, at a lone "-", or after "--".
  // Fails with code 0 and the usage listing for -h/-help (one or two
  // dashes), and with code 2 and a message line followed by the usage
  // listing for an undefined option, an option without its value or a bad
  // option syntax. Values set before the failure are kept.
  [[nodiscard]] std::expected<void, Exit> Parse(const std::vector<std::string>& args);

  // The current value of option `name`: its default until Parse sets it.
  // The empty text for a name that is not defined. The reference stays
  // valid until the option is redefined or the set is destroyed.
  const std::string& Get(std::string_view name) const;

  // The arguments left after the options, from the last Parse.
  const std::vector<std::string>& Args() const { return rest_; }

  // "Usage of PROGRAM:" and one entry per option in name order:
  //   "  -NAME string\n    \tUSAGE (default \"VALUE\")\n"
  // where the default part appears only for a non-empty default.
  std::string Usage() const;

 private:
  struct Flag {
    std::string defaultValue;
    std::string usage;
    std::string value;
    bool listed = true;
  };

  std::string program_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> rest_;
};

}  // namespace platform::flags
