// The trade import's planning: any file, read with one of a few mappings,
// is planned or refused without a crash; a plan with errors stores nothing,
// and what it would store passes the checks of a recorded trade.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "service/trade_import.h"

namespace {

const char* const kMappings[] = {
    "{}",
    R"({"date_order":"DMY","decimal":","})",
    R"({"date_order":"MDY","decimal":".","currency":"USD"})",
    R"({"columns":{"price":"Kurs","date":"Datum"},"types":{"Kauf":"buy","Steuer":"tax"}})",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto mapping = service::ReadImportMapping(kMappings[data[0] % std::size(kMappings)]);
  FUZZ_CHECK(mapping.has_value());
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  service::ImportContext ctx;
  ctx.now = platform::timetext::Time::FromCivil(2026, 1, 1, 0, 0, 0, 0, 0);
  ctx.currency = [](std::string_view code) -> std::optional<std::string> {
    if (code == "EUR" || code == "USD") return std::string(code);
    return std::nullopt;
  };
  ctx.hasCompany = [](std::string_view s) { return s == "SAP"; };
  // Every other record is "stored" once, so skipping is exercised too.
  ctx.storedTwin = [](const service::TradeIdentity& id, size_t nth) -> std::optional<int64_t> {
    if (nth == 0 && id.seconds % 2 == 0) return 1;
    return std::nullopt;
  };
  ctx.mapping = *mapping;

  const auto plan = service::PlanTradeImport(text, ctx);
  const auto& report = plan.report;
  FUZZ_CHECK(report.Errors.empty() || plan.records.empty());
  FUZZ_CHECK(report.ToImport == static_cast<int64_t>(plan.records.size()));
  for (const auto& e : report.Errors) FUZZ_CHECK(e.Row >= 1 && !e.Message.empty());
  for (const auto& w : report.Warnings) FUZZ_CHECK(w.Row >= 1);
  for (const auto& r : plan.records) {
    if (r.IsDividend()) {
      FUZZ_CHECK(r.Dividend().Value > 0 && std::isfinite(r.Dividend().NetValue) && r.Dividend().TaxAmount >= 0);
    } else if (r.IsTrade()) {
      FUZZ_CHECK(r.Trade().Shares.Sign() > 0 && r.Trade().Price > 0 && r.Trade().Fee >= 0);
      FUZZ_CHECK(r.Trade().Date.CompareInstant(ctx.now) <= 0);
    }
  }

  // One cell read as an amount: a number it accepts is finite.
  if (auto v = service::ParseImportAmount(text.substr(0, 64), data[0] % 2 ? ';' : ',')) {
    FUZZ_CHECK(std::isfinite(v->value));
  }
  return 0;
}
