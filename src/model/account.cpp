/*
 * Translates cash types to their texts and back through one table, so a new type needs just one
 * row here for both directions.
 */
#include "model/account.h"

#include <array>
#include <utility>

namespace model {
namespace {

constexpr std::array<std::pair<CashType, std::string_view>, 5> kNames{{
    {CashType::Deposit, "deposit"},
    {CashType::Withdrawal, "withdrawal"},
    {CashType::Interest, "interest"},
    {CashType::Fee, "fee"},
    {CashType::Tax, "tax"},
}};

}  // namespace

std::string_view CashTypeName(CashType type) {
  for (const auto& [t, name] : kNames) {
    if (t == type) return name;
  }
  // Reached only for a value that has no row in kNames.
  return "deposit";
}

std::optional<CashType> ParseCashType(std::string_view text) {
  for (const auto& [t, name] : kNames) {
    // The match is exact, so "Deposit" gives none.
    if (name == text) return t;
  }
  return std::nullopt;
}

}  // namespace model
