#include "api/trade_body.h"

#include <fmt/format.h>

#include <cmath>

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

platform::Result<double> ReadTradeFee(const platform::http::Request& r) {
  TradeFee fee;
  if (!platform::http::DecodeBody(r, fee, kTradeFeeFields) || !std::isfinite(fee.Fee) || fee.Fee < 0) {
    return platform::Fail("fee must not be negative");
  }
  if (auto st = model::CheckAmount("fee", fee.Fee); !st) return std::unexpected(std::move(st.error()));
  return fee.Fee;
}

std::optional<model::AddTradeRequest> CheckedTradeBody(database::DB& db, const platform::http::Request& r,
                                                       platform::http::Response& w) {
  using platform::http::Error;
  model::AddTradeRequest req;
  if (!platform::http::DecodeBody(r, req, kTradeBodyFields)) {
    Error(w, "invalid json", 400);
    return std::nullopt;
  }
  if (auto st = req.CheckLimits(); !st) {
    Error(w, st.error().text, 400);
    return std::nullopt;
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
  if (req.Type < model::BuyType || req.Type > model::DividendType) {
    Error(w, fmt::format("unknown trade type: {}", req.Type), 400);
    return std::nullopt;
  }
  return req;
}

}  // namespace service
