/*
 * Turns the JSON body shared by the trade and dividend routes into checked model records.
 * CheckedTradeBody runs first and yields the request; TradeOf or DividendOf then builds the record
 * from it, decoding the same body again for what the request's field table leaves out: the fee and
 * the account name. Both steps therefore need the same Request. Failures travel back as Result
 * errors, and nothing is stored here.
 */
#include "api/trade_body.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "model/limits.h"
#include "platform/http/json_reply.h"
#include "service/accounts.h"
#include "service/trades.h"

namespace api {
namespace {

// Decoded on its own from the full trade body, so it relies on DecodeBody passing over keys its
// table does not name. The initial 0 stands when the body has no fee.
struct TradeFee {
  double Fee = 0;
};
constexpr platform::json::Field<TradeFee> kTradeFeeFields[] = {{"fee", &TradeFee::Fee}};

struct TradeAccount {
  std::string Account;
};
constexpr platform::json::Field<TradeAccount> kTradeAccountFields[] = {{"account", &TradeAccount::Account}};

}  // namespace

// Text without a point or exponent is parsed as int64_t: "12" becomes Quantity(12), while
// "9223372036854775808", one past the maximum, is refused as invalid json. Text such as "2.5" or
// "1e3" goes to Quantity::Parse, whose error code picks the message.
platform::Result<model::Quantity> ReadShares(std::string_view text) {
  // An integer literal stays within 64 bits, as it always had to.
  if (text.find_first_of(".eE") == std::string_view::npos) {
    int64_t whole = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (ec != std::errc() || end != text.data() + text.size()) return platform::Invalid("invalid json");
    return model::Quantity(whole);
  }
  const auto parsed = model::Quantity::Parse(text);
  if (parsed.value) return *parsed.value;
  switch (parsed.error) {
    case model::Quantity::ParseError::TooManyDecimals:
      return platform::Invalid("shares has more than 8 decimal places", "shares");
    case model::Quantity::ParseError::OutOfRange:
      return platform::Invalid("shares is out of range", "shares");
    // Falls out to the return below, which gives the same reply as an unreadable integer.
    case model::Quantity::ParseError::NotANumber:
      break;
  }
  return platform::Invalid("invalid json");
}

platform::Result<double> ReadTradeFee(const platform::http::Request& r) {
  TradeFee fee;
  // NaN is not less than 0, so the sign test alone would let it pass; isfinite stops it and the
  // infinities. A body that fails to decode gets this same message.
  if (!platform::http::DecodeBody(r, fee, kTradeFeeFields) || !std::isfinite(fee.Fee) || fee.Fee < 0) {
    return platform::Invalid("fee must not be negative", "fee");
  }
  if (auto st = model::CheckAmount("fee", fee.Fee); !st) return std::unexpected(std::move(st.error()));
  return fee.Fee;
}

platform::Result<int64_t> ReadTradeAccount(service::Service& svc, const platform::http::Request& r) {
  TradeAccount body;
  if (!platform::http::DecodeBody(r, body, kTradeAccountFields)) return platform::Invalid("invalid json");
  // An absent or empty name means no account, and no lookup is made.
  if (body.Account.empty()) return 0;
  auto account = service::AccountNamed(svc, body.Account);
  if (!account) return std::unexpected(std::move(account.error()));
  return account->ID;
}

platform::Result<model::AddTradeRequest> CheckedTradeBody(service::Service& svc, const platform::http::Request& r) {
  TradeBody body;
  if (!platform::http::DecodeBody(r, body, kTradeBodyFields)) return platform::Invalid("invalid json");
  // Taken out first, because the next line keeps only the AddTradeRequest part of body and drops
  // SharesText.
  const std::string sharesText = std::move(body.SharesText.text);
  model::AddTradeRequest req = std::move(body);
  // With no shares text, req.Shares keeps its default and CheckTradeRequest judges the request as
  // it stands.
  if (!sharesText.empty()) {
    auto shares = ReadShares(sharesText);
    if (!shares) return std::unexpected(std::move(shares.error()));
    req.Shares = *shares;
  }
  return service::CheckTradeRequest(svc, std::move(req));
}

// Builds the trade before reading the fee, and the fee before the account, so a wrong type or a
// bad fee is reported without an account lookup.
platform::Result<model::Trade> TradeOf(service::Service& svc, const platform::http::Request& r,
                                       const model::AddTradeRequest& req) {
  auto trade = req.ToTrade();
  if (!trade) return platform::Invalid("failed to build trade: " + trade.error().text, "type");
  auto fee = ReadTradeFee(r);
  if (!fee) return std::unexpected(std::move(fee.error()));
  trade->Fee = *fee;
  auto account = ReadTradeAccount(svc, r);
  if (!account) return std::unexpected(std::move(account.error()));
  trade->AccountID = *account;
  return trade;
}

// Follows the same path as TradeOf but reads no fee, so a "fee" key in a dividend's body has no
// effect here.
platform::Result<model::Dividend> DividendOf(service::Service& svc, const platform::http::Request& r,
                                             const model::AddTradeRequest& req) {
  auto dividend = req.ToDividend();
  if (!dividend) return platform::Invalid("failed to build dividend: " + dividend.error().text, "type");
  auto account = ReadTradeAccount(svc, r);
  if (!account) return std::unexpected(std::move(account.error()));
  dividend->AccountID = *account;
  return dividend;
}

}  // namespace api
