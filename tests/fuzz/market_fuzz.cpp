// The price and rate file readers, which also read what the market feed
// fetches. Any text is planned without a crash; a plan with errors keeps
// no records, and every kept price or rate is a positive finite figure.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "service/price_import.h"
#include "service/rate_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  service::PriceImportContext prices;
  prices.symbol = "SAP";
  prices.hasCompany = [](std::string_view s) { return s == "SAP" || s == "AAPL"; };
  auto p = service::PlanPriceImport(text, prices);
  FUZZ_CHECK(p.report.Errors.empty() || p.records.empty());
  for (const auto& r : p.records) FUZZ_CHECK(std::isfinite(r.Price) && r.Price > 0);

  service::RateImportContext rates;
  rates.base = "USD";
  rates.currency = [](std::string_view code) -> std::optional<std::string> {
    for (const char* c : {"USD", "EUR", "GBP", "JPY"}) {
      if (code == c) return std::string(c);
    }
    return std::nullopt;
  };
  auto r = service::PlanRateImport(text, rates);
  FUZZ_CHECK(r.report.Errors.empty() || r.records.empty());
  for (const auto& x : r.records) {
    FUZZ_CHECK(std::isfinite(x.Rate) && x.Rate > 0);
    FUZZ_CHECK(x.Code != "USD");
  }
  return 0;
}
