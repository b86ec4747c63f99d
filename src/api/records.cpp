#include "api/records.h"

#include "api/json_fields.h"

namespace api {
namespace {

// A trade's members, as the trade list and the console's rows write them.
void tradeMembers(platform::json::Writer& w, const model::Trade& t) {
  w.Key("Symbol");
  w.String(t.Symbol);
  w.Key("CurrencyCode");
  w.String(t.CurrencyCode);
  w.Key("Shares");
  WriteShares(w, t.Shares);
  w.Key("Product");
  w.Int(t.Product);
  w.Key("Type");
  w.Int(t.Type);
  w.Key("Price");
  w.Number(t.Price);
  w.Key("Date");
  w.Time(t.Date);
}

}  // namespace

void WriteRecord(platform::json::Writer& w, const model::Trade& t) {
  w.BeginObject();
  tradeMembers(w, t);
  w.EndObject();
}

void WriteRecord(platform::json::Writer& w, const model::Position& p) {
  w.BeginObject();
  w.Key("CompanyID");
  w.Int(p.CompanyID);
  w.Key("Symbol");
  w.String(p.Symbol);
  w.Key("CurrencyCode");
  w.String(p.CurrencyCode);
  w.Key("CurrencyID");
  w.Int(p.CurrencyID);
  w.Key("Weight");
  w.Number(p.Weight);
  w.Key("CostBasis");
  w.Number(p.CostBasis);
  w.Key("Shares");
  WriteShares(w, p.Shares);
  w.EndObject();
}

void WriteRecord(platform::json::Writer& w, const model::Company& c) {
  w.BeginObject();
  w.Key("ID");
  w.Int(c.ID);
  w.Key("Symbol");
  w.String(c.Symbol);
  w.Key("SharesOutstanding");
  w.Int(c.SharesOutstanding);
  w.Key("Price");
  w.Number(c.Price);
  w.Key("CurrencyID");
  w.Int(c.CurrencyID);
  w.Key("CurrencyCode");
  w.String(c.CurrencyCode);
  w.EndObject();
}

void WriteRecord(platform::json::Writer& w, const model::Currency& c) {
  w.BeginObject();
  w.Key("ID");
  w.Int(c.ID);
  w.Key("Code");
  w.String(c.Code);
  w.Key("Name");
  w.String(c.Name);
  w.EndObject();
}

void WriteRecord(platform::json::Writer& w, const model::StoredPrice& p) {
  w.BeginObject();
  w.Key("Symbol");
  w.String(p.Symbol);
  w.Key("Price");
  w.Number(p.Price);
  w.Key("Date");
  w.Time(p.Date);
  w.EndObject();
}

void WriteRecord(platform::json::Writer& w, const model::Split& s) {
  w.BeginObject();
  w.Key("ID");
  w.Int(s.ID);
  w.Key("Symbol");
  w.String(s.Symbol);
  w.Key("Date");
  w.Time(s.Date);
  w.Key("From");
  w.Int(s.From);
  w.Key("To");
  w.Int(s.To);
  w.EndObject();
}

void WriteRecord(platform::json::Writer& w, const model::ExchangeRate& r) {
  w.BeginObject();
  w.Key("Code");
  w.String(r.Code);
  w.Key("Rate");
  w.Number(r.Rate);
  w.Key("Date");
  w.Time(r.Date);
  w.EndObject();
}

void WriteRecord(platform::json::Writer& w, const model::Dividend& d) {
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
}

void WriteTradeRecord(platform::json::Writer& w, const model::Trade& t) {
  w.BeginObject();
  w.Key("ID");
  w.Int(t.ID);
  tradeMembers(w, t);
  w.Key("Fee");
  w.Number(t.Fee);
  w.EndObject();
}

void WriteRecord(platform::json::Writer& w, const database::DividendRecord& r) {
  const model::Dividend& d = r.Dividend;
  w.BeginObject();
  w.Key("ID");
  w.Int(r.ID);
  w.Key("Symbol");
  w.String(d.Symbol);
  w.Key("CurrencyCode");
  w.String(d.CurrencyCode);
  w.Key("Product");
  w.Int(static_cast<int64_t>(d.Product));
  w.Key("Value");
  w.Number(d.Value);
  w.Key("TaxAmount");
  w.Number(d.TaxAmount);
  w.Key("TaxRate");
  w.Number(d.TaxRate);
  w.Key("NetValue");
  w.Number(d.NetValue);
  w.Key("PaymentDate");
  w.Time(d.PaymentDate);
  w.EndObject();
}

}  // namespace api
