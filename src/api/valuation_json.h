// The JSON replies of the valuation routes. Keys come in the listed order;
// an unknown figure is null; an empty list is null.
#pragma once

#include <string>
#include <vector>

#include "model/market.h"
#include "model/trade.h"
#include "platform/error.h"
#include "domain/valuation.h"

namespace api {

// {"BaseCurrency","Method","Date","Positions":[…],"Totals":{…},"Accounts":[…],"Missing":{"Prices","Rates"}};
// an account's "Cash" is {CODE: amount} by code, null when it does not
// track its cash.
[[nodiscard]] platform::Result<std::string> EncodeSummary(const domain::Valuation& v);
// [{"Symbol","CurrencyCode","Date","Shares","Proceeds","Cost","Fees","Gain","GainBase","HoldingDays"}]
[[nodiscard]] platform::Result<std::string> EncodeSales(const std::vector<domain::RealizedSale>& sales);
// [{"Symbol","Price","Date"}]
[[nodiscard]] platform::Result<std::string> EncodePrices(const std::vector<model::StoredPrice>& prices);
// [{"Code","Rate","Date"}]
[[nodiscard]] platform::Result<std::string> EncodeRates(const std::vector<model::ExchangeRate>& rates);
// [{"Symbol","CurrencyCode","Value","TaxAmount","NetValue","PaymentDate"}]
[[nodiscard]] platform::Result<std::string> EncodeDividends(const std::vector<model::Dividend>& dividends);

}  // namespace api
