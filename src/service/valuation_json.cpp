/*
 * Turns a valuation, and lists of sales, prices, rates and dividends, into JSON text. Each public
 * encoder works on a Writer of its own and hands back what Finish gives, so a caller receives
 * either the whole text or an error. Keys appear in the order of the calls, and each key must be
 * followed by exactly one value. An empty list is written as null, not as an empty array.
 */
#include "service/valuation_json.h"

#include <optional>
#include <string_view>

#include "platform/json/writer.h"
#include "service/json_fields.h"

namespace service {
namespace {

using platform::json::Writer;

// Owns the Writer from start to finish, so it only suits a list that is the whole document. `each`
// must write exactly one complete value per item. `bytesEach` is a rough size per item, with 2
// more for the brackets: 10 prices at 80 reserve 802.
template <class T, class Each>
platform::Result<std::string> encodeList(const std::vector<T>& items, size_t bytesEach, Each&& each) {
  Writer w;
  if (items.empty()) {
    w.Null();
  } else {
    w.Reserve(items.size() * bytesEach + 2);
    w.BeginArray();
    for (const T& item : items) each(w, item);
    w.EndArray();
  }
  return std::move(w).Finish();
}

// Writes one complete object into a Writer the caller has already opened an array on; the object
// must be closed here or the next position would nest inside it.
void position(Writer& w, const ValuedPosition& p) {
  w.BeginObject();
  w.Key("Symbol");
  w.String(p.Symbol);
  w.Key("CurrencyCode");
  w.String(p.CurrencyCode);
  w.Key("Shares");
  w.Int(p.Shares);
  WriteOptionalNumber(w, "AverageCost", p.AverageCost);
  WriteOptionalNumber(w, "CostBasis", p.CostBasis);
  WriteOptionalNumber(w, "Price", p.Price);
  w.Key("PriceDate");
  // The key is already written, so a missing date still needs a value: null takes its place.
  if (p.PriceDate) {
    w.Time(*p.PriceDate);
  } else {
    w.Null();
  }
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

}  // namespace

platform::Result<std::string> EncodeSummary(const Valuation& v) {
  Writer w;
  // Room for the positions plus a fixed share for the header, totals and missing lists: 3
  // positions reserve 3 * 640 + 512 = 2432.
  w.Reserve(v.Positions.size() * 640 + 512);
  w.BeginObject();
  w.Key("BaseCurrency");
  w.String(v.BaseCurrency);
  w.Key("Method");
  w.String(CostMethodName(v.Method));
  w.Key("Date");
  w.Time(v.Date);
  w.Key("Positions");
  // Repeats the empty-list rule of encodeList, which cannot be called here because it would start
  // and finish a separate document.
  if (v.Positions.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const ValuedPosition& p : v.Positions) position(w, p);
    w.EndArray();
  }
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
  w.EndObject();
  // Must come before the outer EndObject, so that what it writes lands beside Totals.
  WriteMissing(w, v.MissingPrices, v.MissingRates);
  w.EndObject();
  return std::move(w).Finish();
}

platform::Result<std::string> EncodeSales(const std::vector<RealizedSale>& sales) {
  return encodeList(sales, 256, [](Writer& w, const RealizedSale& s) {
    w.BeginObject();
    w.Key("Symbol");
    w.String(s.Symbol);
    w.Key("CurrencyCode");
    w.String(s.CurrencyCode);
    w.Key("Date");
    w.Time(s.Date);
    w.Key("Shares");
    w.Int(s.Shares);
    WriteOptionalNumber(w, "Proceeds", s.Proceeds);
    WriteOptionalNumber(w, "Cost", s.Cost);
    WriteOptionalNumber(w, "Fees", s.Fees);
    WriteOptionalNumber(w, "Gain", s.Gain);
    WriteOptionalNumber(w, "GainBase", s.GainBase);
    WriteOptionalNumber(w, "HoldingDays", s.HoldingDays);
    w.EndObject();
  });
}

platform::Result<std::string> EncodePrices(const std::vector<model::StoredPrice>& prices) {
  return encodeList(prices, 80, [](Writer& w, const model::StoredPrice& p) {
    w.BeginObject();
    w.Key("Symbol");
    w.String(p.Symbol);
    w.Key("Price");
    w.Number(p.Price);
    w.Key("Date");
    w.Time(p.Date);
    w.EndObject();
  });
}

platform::Result<std::string> EncodeRates(const std::vector<model::ExchangeRate>& rates) {
  return encodeList(rates, 80, [](Writer& w, const model::ExchangeRate& r) {
    w.BeginObject();
    w.Key("Code");
    w.String(r.Code);
    w.Key("Rate");
    w.Number(r.Rate);
    w.Key("Date");
    w.Time(r.Date);
    w.EndObject();
  });
}

// The account of a dividend is not written, so rows from different accounts cannot be told apart
// in the output.
platform::Result<std::string> EncodeDividends(const std::vector<model::Dividend>& dividends) {
  return encodeList(dividends, 160, [](Writer& w, const model::Dividend& d) {
    w.BeginObject();
    w.Key("Symbol");
    w.String(d.Symbol);
    w.Key("CurrencyCode");
    w.String(d.CurrencyCode);
    w.Key("Value");
    w.Number(d.Value);
    w.Key("TaxAmount");
    w.Number(d.TaxAmount);
    w.Key("NetValue");
    w.Number(d.NetValue);
    w.Key("PaymentDate");
    w.Time(d.PaymentDate);
    w.EndObject();
  });
}

}  // namespace service
