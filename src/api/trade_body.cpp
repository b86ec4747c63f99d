#include "api/trade_body.h"

#include <cmath>
#include <utility>

#include "model/limits.h"
#include "platform/http/json_reply.h"
#include "service/trades.h"

namespace api {
namespace {

struct TradeFee {
  double Fee = 0;
};
constexpr platform::json::Field<TradeFee> kTradeFeeFields[] = {{"fee", &TradeFee::Fee}};

}  // namespace

platform::Result<double> ReadTradeFee(const platform::http::Request& r) {
  TradeFee fee;
  if (!platform::http::DecodeBody(r, fee, kTradeFeeFields) || !std::isfinite(fee.Fee) || fee.Fee < 0) {
    return platform::Invalid("fee must not be negative", "fee");
  }
  if (auto st = model::CheckAmount("fee", fee.Fee); !st) return std::unexpected(std::move(st.error()));
  return fee.Fee;
}

platform::Result<model::AddTradeRequest> CheckedTradeBody(service::Service& svc, const platform::http::Request& r) {
  model::AddTradeRequest req;
  if (!platform::http::DecodeBody(r, req, kTradeBodyFields)) return platform::Invalid("invalid json");
  return service::CheckTradeRequest(svc, std::move(req));
}

platform::Result<model::Trade> TradeOf(const model::AddTradeRequest& req) {
  auto trade = req.ToTrade();
  if (!trade) return platform::Invalid("failed to build trade: " + trade.error().text, "type");
  return trade;
}

platform::Result<model::Dividend> DividendOf(const model::AddTradeRequest& req) {
  auto dividend = req.ToDividend();
  if (!dividend) return platform::Invalid("failed to build dividend: " + dividend.error().text, "type");
  return dividend;
}

}  // namespace api
