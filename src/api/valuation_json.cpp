#include "api/valuation_json.h"

#include "api/records.h"

namespace api {

platform::Result<std::string> EncodeSummary(const domain::Valuation& v) {
  return EncodeRecord(v, v.Positions.size() * 640 + 512);
}

platform::Result<std::string> EncodeSales(const std::vector<domain::RealizedSale>& sales) {
  return EncodeList(sales, 256);
}

platform::Result<std::string> EncodePrices(const std::vector<model::StoredPrice>& prices) {
  return EncodeList(prices, 80);
}

platform::Result<std::string> EncodeRates(const std::vector<model::ExchangeRate>& rates) {
  return EncodeList(rates, 80);
}

platform::Result<std::string> EncodeDividends(const std::vector<model::Dividend>& dividends) {
  return EncodeList(dividends, 160);
}

}  // namespace api
