/*
 * Writes valuations, sales, prices, rates and dividends as JSON text. The WriteRecord overloads in
 * domain each write one object, and the list helpers pick the overload by the element's type.
 * EncodeSummary frames such lists with the valuation's heading, totals and missing data, while the
 * other encoders pass their vector straight to EncodeList. Keys appear in the order of the calls,
 * so moving a call changes the reply.
 */
#include "api/valuation_json.h"

#include <optional>
#include <string_view>

#include "platform/json/writer.h"
#include "api/json_fields.h"
#include "api/records.h"
#include "service/valuation_settings.h"

// The records' writers sit in the records' namespace, where WriteRecordList
// and EncodeList find them.
namespace domain {

using platform::json::Writer;
using api::WriteOptionalNumber;
using api::WriteOptionalTime;
using api::WriteShares;

// Cash is nested by currency code, while the three base figures are single numbers that may be
// unknown.
static void WriteRecord(Writer& w, const AccountValue& a) {
  w.BeginObject();
  w.Key("Name");
  w.String(a.Name);
  w.Key("CurrencyCode");
  w.String(a.CurrencyCode);
  w.Key("Cash");
  // Null and {} say different things: null is an account that does not track cash, {} is one that
  // does but has no amounts in its map.
  if (!a.TracksCash) {
    w.Null();
  } else {
    w.BeginObject();  // std::map: codes in byte order
    for (const auto& [code, amount] : a.Cash) {
      w.Key(code);
      w.Number(amount);
    }
    w.EndObject();
  }
  WriteOptionalNumber(w, "CashBase", a.CashBase);
  WriteOptionalNumber(w, "MarketValueBase", a.MarketValueBase);
  WriteOptionalNumber(w, "NetWorthBase", a.NetWorthBase);
  w.EndObject();
}

// Figures that may be unknown go through the WriteOptional helpers, which write the key in either
// case, so each position carries the same set of keys. Shares go through WriteShares instead of
// Number, because a share count is an exact decimal quantity and not a double.
static void WriteRecord(Writer& w, const ValuedPosition& p) {
  w.BeginObject();
  w.Key("Symbol");
  w.String(p.Symbol);
  w.Key("CurrencyCode");
  w.String(p.CurrencyCode);
  w.Key("Shares");
  WriteShares(w, p.Shares);
  WriteOptionalNumber(w, "AverageCost", p.AverageCost);
  WriteOptionalNumber(w, "CostBasis", p.CostBasis);
  WriteOptionalNumber(w, "Price", p.Price);
  WriteOptionalTime(w, "PriceDate", p.PriceDate);
  WriteOptionalNumber(w, "MarketValue", p.MarketValue);
  WriteOptionalNumber(w, "UnrealizedGain", p.UnrealizedGain);
  WriteOptionalNumber(w, "UnrealizedGainPercent", p.UnrealizedGainPercent);
  WriteOptionalNumber(w, "RealizedGain", p.RealizedGain);
  WriteOptionalNumber(w, "Dividends", p.Dividends);
  WriteOptionalNumber(w, "Fees", p.Fees);
  WriteOptionalNumber(w, "Rate", p.Rate);
  WriteOptionalNumber(w, "CostBasisBase", p.CostBasisBase);
  WriteOptionalNumber(w, "MarketValueBase", p.MarketValueBase);
  WriteOptionalNumber(w, "UnrealizedGainBase", p.UnrealizedGainBase);
  WriteOptionalNumber(w, "RealizedGainBase", p.RealizedGainBase);
  WriteOptionalNumber(w, "DividendsBase", p.DividendsBase);
  WriteOptionalNumber(w, "Weight", p.Weight);
  w.EndObject();
}

// One object per sale. Symbol, currency, date and shares are written unconditionally; the money
// figures and HoldingDays are optional and may be null.
static void WriteRecord(Writer& w, const RealizedSale& s) {
  w.BeginObject();
  w.Key("Symbol");
  w.String(s.Symbol);
  w.Key("CurrencyCode");
  w.String(s.CurrencyCode);
  w.Key("Date");
  w.Time(s.Date);
  w.Key("Shares");
  WriteShares(w, s.Shares);
  WriteOptionalNumber(w, "Proceeds", s.Proceeds);
  WriteOptionalNumber(w, "Cost", s.Cost);
  WriteOptionalNumber(w, "Fees", s.Fees);
  WriteOptionalNumber(w, "Gain", s.Gain);
  WriteOptionalNumber(w, "GainBase", s.GainBase);
  WriteOptionalNumber(w, "HoldingDays", s.HoldingDays);
  w.EndObject();
}

}  // namespace domain

namespace api {

using platform::json::Writer;
using domain::RealizedSale;
using domain::Valuation;
using domain::ValuationTotals;
using service::CostMethodName;

// Every BeginObject needs its EndObject before the next sibling key: Totals is closed before
// Accounts starts, and the outer object only after the missing prices and rates.
platform::Result<std::string> EncodeSummary(const Valuation& v) {
  Writer w;
  // A size estimate made before writing, to limit regrowth: 10 positions ask for 10 * 640 + 512 =
  // 6912 bytes. Accounts are not counted in it.
  w.Reserve(v.Positions.size() * 640 + 512);
  w.BeginObject();
  w.Key("BaseCurrency");
  w.String(v.BaseCurrency);
  w.Key("Method");
  w.String(CostMethodName(v.Method));
  w.Key("Date");
  w.Time(v.Date);
  // The element type selects the writer: the position overload here, the account overload for
  // "Accounts" below.
  WriteRecordList(w, "Positions", v.Positions);
  const ValuationTotals& t = v.Totals;
  w.Key("Totals");
  w.BeginObject();
  WriteOptionalNumber(w, "CostBasis", t.CostBasis);
  WriteOptionalNumber(w, "MarketValue", t.MarketValue);
  WriteOptionalNumber(w, "UnrealizedGain", t.UnrealizedGain);
  WriteOptionalNumber(w, "RealizedGain", t.RealizedGain);
  WriteOptionalNumber(w, "Dividends", t.Dividends);
  WriteOptionalNumber(w, "Fees", t.Fees);
  WriteOptionalNumber(w, "TotalReturn", t.TotalReturn);
  WriteOptionalNumber(w, "Cash", t.Cash);
  WriteOptionalNumber(w, "Interest", t.Interest);
  WriteOptionalNumber(w, "AccountCosts", t.AccountCosts);
  WriteOptionalNumber(w, "NetWorth", t.NetWorth);
  w.EndObject();
  WriteRecordList(w, "Accounts", v.Accounts);
  WriteMissing(w, v.MissingPrices, v.MissingRates);
  w.EndObject();
  // Finish is called on the moved writer, which hands over its text; w must not be used
  // afterwards. A failure reaches the caller through the Result.
  return std::move(w).Finish();
}

// RealizedSale has its writer above, so the list helper needs nothing more than the vector and its
// second argument.
platform::Result<std::string> EncodeSales(const std::vector<RealizedSale>& sales) { return EncodeList(sales, 256); }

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
