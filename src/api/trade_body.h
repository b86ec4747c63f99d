// The JSON body of POST /trade/add, which PUT /trade/{id} and
// PUT /dividend/{id} take as well.
#pragma once

#include "model/trade.h"
#include "platform/error.h"
#include "platform/http/message.h"
#include "platform/json/reader.h"
#include "service/service.h"

namespace api {

inline constexpr platform::json::Field<model::AddTradeRequest> kTradeBodyFields[] = {
    {"symbol", &model::AddTradeRequest::Symbol},
    {"shares", &model::AddTradeRequest::Shares},
    {"product", &model::AddTradeRequest::Product},
    {"type", &model::AddTradeRequest::Type},
    {"price", &model::AddTradeRequest::Price},
    {"currency_code", &model::AddTradeRequest::CurrencyCode},
    {"date", &model::AddTradeRequest::Date},
    {"tax_amount", &model::AddTradeRequest::TaxAmount},
    {"tax_rate", &model::AddTradeRequest::TaxRate},
    {"net_value", &model::AddTradeRequest::NetValue},
    {"payment_date", &model::AddTradeRequest::PaymentDate},
};

// The optional fee of a buy or sell, read from the same body (0 when
// absent).
[[nodiscard]] platform::Result<double> ReadTradeFee(const platform::http::Request& r);

// The body decoded and checked (service::CheckTradeRequest).
[[nodiscard]] platform::Result<model::AddTradeRequest> CheckedTradeBody(service::Service& svc,
                                                                        const platform::http::Request& r);

// The checked body as a buy or sell, or as a dividend; invalid input when
// its type is the other kind.
[[nodiscard]] platform::Result<model::Trade> TradeOf(const model::AddTradeRequest& req);
[[nodiscard]] platform::Result<model::Dividend> DividendOf(const model::AddTradeRequest& req);

}  // namespace api
