#include "service/valuation_json.h"

#include <optional>
#include <string_view>

#include "platform/json/writer.h"

namespace service {
namespace {

using platform::json::Writer;

void number(Writer& w, std::string_view key, const std::optional<double>& v) {
  w.Key(key);
  if (v) {
    w.Number(*v);
  } else {
    w.Null();
  }
}

void texts(Writer& w, std::string_view key, const std::vector<std::string>& list) {
  w.Key(key);
  if (list.empty()) return w.Null();
  w.BeginArray();
  for (const std::string& s : list) w.String(s);
  w.EndArray();
}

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

void position(Writer& w, const ValuedPosition& p) {
  w.BeginObject();
  w.Key("Symbol");
  w.String(p.Symbol);
  w.Key("CurrencyCode");
  w.String(p.CurrencyCode);
  w.Key("Shares");
  w.Int(p.Shares);
  number(w, "AverageCost", p.AverageCost);
  number(w, "CostBasis", p.CostBasis);
  number(w, "Price", p.Price);
  w.Key("PriceDate");
  if (p.PriceDate) {
    w.Time(*p.PriceDate);
  } else {
    w.Null();
  }
  number(w, "MarketValue", p.MarketValue);
  number(w, "UnrealizedGain", p.UnrealizedGain);
  number(w, "UnrealizedGainPercent", p.UnrealizedGainPercent);
  number(w, "RealizedGain", p.RealizedGain);
  number(w, "Dividends", p.Dividends);
  number(w, "Fees", p.Fees);
  number(w, "Rate", p.Rate);
  number(w, "CostBasisBase", p.CostBasisBase);
  number(w, "MarketValueBase", p.MarketValueBase);
  number(w, "UnrealizedGainBase", p.UnrealizedGainBase);
  number(w, "RealizedGainBase", p.RealizedGainBase);
  number(w, "DividendsBase", p.DividendsBase);
  number(w, "Weight", p.Weight);
  w.EndObject();
}

}  // namespace

platform::Result<std::string> EncodeSummary(const Valuation& v) {
  Writer w;
  w.Reserve(v.Positions.size() * 640 + 512);
  w.BeginObject();
  w.Key("BaseCurrency");
  w.String(v.BaseCurrency);
  w.Key("Method");
  w.String(CostMethodName(v.Method));
  w.Key("Date");
  w.Time(v.Date);
  w.Key("Positions");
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
  number(w, "CostBasis", t.CostBasis);
  number(w, "MarketValue", t.MarketValue);
  number(w, "UnrealizedGain", t.UnrealizedGain);
  number(w, "RealizedGain", t.RealizedGain);
  number(w, "Dividends", t.Dividends);
  number(w, "Fees", t.Fees);
  number(w, "TotalReturn", t.TotalReturn);
  w.EndObject();
  w.Key("Missing");
  w.BeginObject();
  texts(w, "Prices", v.MissingPrices);
  texts(w, "Rates", v.MissingRates);
  w.EndObject();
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
    number(w, "Proceeds", s.Proceeds);
    number(w, "Cost", s.Cost);
    number(w, "Fees", s.Fees);
    number(w, "Gain", s.Gain);
    number(w, "GainBase", s.GainBase);
    number(w, "HoldingDays", s.HoldingDays);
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
