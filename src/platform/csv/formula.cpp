/*
 * Adds and removes the apostrophe that guards a cell; both directions share one test, so they undo
 * each other.
 */
#include "platform/csv/formula.h"

namespace platform::csv {
namespace {

bool guarded(std::string_view text) {
  const auto first = text.find_first_not_of('\'');
  if (first == std::string_view::npos) return false;
  const char c = text[first];
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

std::string GuardFormula(std::string_view text) {
  if (!guarded(text)) return std::string(text);
  // "'=1" becomes "''=1", while "'abc" never gets here and stays unchanged.
  return "'" + std::string(text);
}

std::string_view UnguardFormula(std::string_view cell) {
  if (cell.starts_with('\'') && guarded(cell)) cell.remove_prefix(1);
  return cell;
}

}  // namespace platform::csv
