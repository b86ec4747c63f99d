// The JSON body of POST /trade/add, which PUT /trade/{id} and
// PUT /dividend/{id} take as well.
#pragma once

#include <optional>

#include "database/pool.h"
#include "model/trade.h"
#include "platform/error.h"
#include "platform/http/message.h"
#include "platform/json/reader.h"

namespace service {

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
// absent). A failure carries the text of the 400 reply.
[[nodiscard]] platform::Result<double> ReadTradeFee(const platform::http::Request& r);

// The body decoded and checked: limits, fields, a stored currency (whose
// stored spelling it then carries) and a known type. On failure the 400 or
// 500 reply is written and nothing is returned.
[[nodiscard]] std::optional<model::AddTradeRequest> CheckedTradeBody(database::DB& db,
                                                                     const platform::http::Request& r,
                                                                     platform::http::Response& w);

}  // namespace service
