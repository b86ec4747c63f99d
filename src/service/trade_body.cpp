#include "service/trade_body.h"

#include <cmath>

#include "model/limits.h"
#include "platform/http/json_reply.h"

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

}  // namespace service
