/*
 * Turns request bodies into checked trade data. CheckedTradeBody decodes the body, reads the
 * shares from their own text through ReadShares, validates, and swaps in the stored currency code;
 * at the first failure it writes the error reply itself and gives nothing, so a caller must then
 * leave the reply alone. ReadTradeFee hands its error back instead and writes no reply.
 */
#include "service/trade_body.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <utility>

#include "database/currency.h"
#include "model/limits.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"

namespace service {
namespace {

struct TradeFee {
  double Fee = 0;
};
constexpr platform::json::Field<TradeFee> kTradeFeeFields[] = {{"fee", &TradeFee::Fee}};

}  // namespace

// Text with a point or an exponent goes to Quantity: 1.5 is read there, while 15 takes the integer
// path. On that path a leftover character or a value beyond 64 bits is refused, so 15x fails.
platform::Result<model::Quantity> ReadShares(std::string_view text) {
  // An integer literal stays within 64 bits, as it always had to.
  if (text.find_first_of(".eE") == std::string_view::npos) {
    int64_t whole = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (ec != std::errc() || end != text.data() + text.size()) return platform::Fail("invalid json");
    return model::Quantity(whole);
  }
  const auto parsed = model::Quantity::Parse(text);
  if (parsed.value) return *parsed.value;
  switch (parsed.error) {
    case model::Quantity::ParseError::TooManyDecimals:
      return platform::Fail("shares has more than 8 decimal places");
    case model::Quantity::ParseError::OutOfRange:
      return platform::Fail("shares is out of range");
    case model::Quantity::ParseError::NotANumber:
      break;
  }
  return platform::Fail("invalid json");
}

platform::Result<double> ReadTradeFee(const platform::http::Request& r) {
  TradeFee fee;
  // One message covers an undecodable body, a fee that is not finite and a negative one; zero
  // passes.
  if (!platform::http::DecodeBody(r, fee, kTradeFeeFields) || !std::isfinite(fee.Fee) || fee.Fee < 0) {
    return platform::Fail("fee must not be negative");
  }
  if (auto st = model::CheckAmount("fee", fee.Fee); !st) return std::unexpected(std::move(st.error()));
  return fee.Fee;
}

std::optional<model::AddTradeRequest> CheckedTradeBody(database::DB& db, const platform::http::Request& r,
                                                       platform::http::Response& w) {
  using platform::http::Error;
  TradeBody body;
  if (!platform::http::DecodeBody(r, body, kTradeBodyFields)) {
    Error(w, "invalid json", 400);
    return std::nullopt;
  }
  model::AddTradeRequest req = std::move(body);
  // Without a shares text req.Shares stays as it was, for Validate to judge.
  if (!body.SharesText.text.empty()) {
    auto shares = ReadShares(body.SharesText.text);
    if (!shares) {
      Error(w, shares.error().text, 400);
      return std::nullopt;
    }
    req.Shares = *shares;
  }
  if (auto valid = req.Validate(); !valid) {
    Error(w, "failed to validate trade: " + valid.error().text, 400);
    return std::nullopt;
  }
  auto currency = database::GetCurrencyByCode(db, req.CurrencyCode);
  if (!currency) {
    Error(w, "failed to find currency: " + currency.error().text, 500);
    return std::nullopt;
  }
  req.CurrencyCode = currency->Code;
  // The range test relies on the types being consecutive numbers from BuyType to DividendType.
  if (req.Type < model::BuyType || req.Type > model::DividendType) {
    Error(w, fmt::format("unknown trade type: {}", req.Type), 400);
    return std::nullopt;
  }
  // The limits come last: a body that the checks above refuse keeps their
  // message, and only one they accept can be too large to store.
  if (auto st = req.CheckLimits(); !st) {
    Error(w, st.error().text, 400);
    return std::nullopt;
  }
  return req;
}

}  // namespace service
