// The JSON body of POST /trade/add, which PUT /trade/{id} and
// PUT /dividend/{id} take as well.
#pragma once

#include "model/trade.h"
#include "platform/error.h"
#include "platform/http/message.h"
#include "platform/json/reader.h"
#include "service/service.h"

namespace api {

// The body as decoded: the request, with its shares as the body wrote them
// (a count exact to 8 decimal places is read from the text, not a double).
struct TradeBody : model::AddTradeRequest {
  platform::json::Decimal SharesText;
};

inline constexpr platform::json::Field<TradeBody> kTradeBodyFields[] = {
    {"symbol", &TradeBody::Symbol},
    {"shares", &TradeBody::SharesText},
    {"product", &TradeBody::Product},
    {"type", &TradeBody::Type},
    {"price", &TradeBody::Price},
    {"currency_code", &TradeBody::CurrencyCode},
    {"date", &TradeBody::Date},
    {"tax_amount", &TradeBody::TaxAmount},
    {"tax_rate", &TradeBody::TaxRate},
    {"net_value", &TradeBody::NetValue},
    {"payment_date", &TradeBody::PaymentDate},
};

// The "shares" of a body as written: a whole count within 64 bits, or a
// decimal of at most 8 places (2.5, 1e3, 1.0). A failure carries the text
// of the 400 reply.
[[nodiscard]] platform::Result<model::Quantity> ReadShares(std::string_view text);

// The optional fee of a buy or sell, read from the same body (0 when
// absent).
[[nodiscard]] platform::Result<double> ReadTradeFee(const platform::http::Request& r);

// The optional "account" of the same body, by name: its id, or 0 when
// absent; 400 "account %q not found".
[[nodiscard]] platform::Result<int64_t> ReadTradeAccount(service::Service& svc, const platform::http::Request& r);

// The body decoded and checked (service::CheckTradeRequest).
[[nodiscard]] platform::Result<model::AddTradeRequest> CheckedTradeBody(service::Service& svc,
                                                                        const platform::http::Request& r);

// The checked body as a buy or sell with its fee and account, or as a
// dividend with its account; invalid input when its type is the other kind.
[[nodiscard]] platform::Result<model::Trade> TradeOf(service::Service& svc, const platform::http::Request& r,
                                                     const model::AddTradeRequest& req);
[[nodiscard]] platform::Result<model::Dividend> DividendOf(service::Service& svc, const platform::http::Request& r,
                                                           const model::AddTradeRequest& req);

}  // namespace api
