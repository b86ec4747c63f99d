// Accounts (brokers, banks) and the cash entries that move money in and
// out of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/timetext/time.h"

namespace model {

using platform::timetext::Time;

// One account. Trades and dividends stored without one belong to the
// default account ("Main" unless renamed).
struct Account {
  int64_t ID = 0;
  std::string Name;
  std::string CurrencyCode;
  bool Cash = false;  // whether its cash balance is tracked
  bool Default = false;
};

enum class CashType { Deposit, Withdrawal, Interest, Fee, Tax };

// "deposit", "withdrawal", "interest", "fee", "tax".
std::string_view CashTypeName(CashType type);
std::optional<CashType> ParseCashType(std::string_view text);

// Money that moved in or out of an account, outside any trade. Amount is
// positive; the type says which way it went.
struct CashEntry {
  int64_t ID = 0;
  int64_t AccountID = 0;
  CashType Type = CashType::Deposit;
  double Amount = 0;
  std::string CurrencyCode;
  Time Date;
  std::string Note;
};

// The entry's effect on its account's balance: + for money in, - for out.
inline double SignedAmount(const CashEntry& e) {
  switch (e.Type) {
    case CashType::Deposit:
    case CashType::Interest:
      return e.Amount;
    case CashType::Withdrawal:
    case CashType::Fee:
    case CashType::Tax:
      break;
  }
  return -e.Amount;
}

}  // namespace model
