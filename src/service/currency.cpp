// Company and currency endpoints.
#include "database/company.h"
#include "model/company.h"
#include "model/currency.h"
#include "platform/http/reply.h"
#include "platform/json/reader.h"
#include "platform/json/reply.h"
#include "platform/json/writer.h"
#include "service/service.h"

namespace service {
namespace {

namespace json = platform::json;
using platform::http::Request;
using platform::http::Response;

// Maps the keys of a request body to members. Replies use other spellings, such as
// "SharesOutstanding" for "shares_outstanding", written out in writeRecord.
constexpr json::Field<model::CompanyInput> kCompanyInputFields[] = {
    {"symbol", &model::CompanyInput::Symbol},
    {"shares_outstanding", &model::CompanyInput::SharesOutstanding},
    {"price", &model::CompanyInput::Price},
    {"currency_id", &model::CompanyInput::CurrencyID},
    {"currency_code", &model::CompanyInput::CurrencyCode},
};

constexpr json::Field<model::CurrencyInput> kCurrencyInputFields[] = {
    {"code", &model::CurrencyInput::Code},
    {"name", &model::CurrencyInput::Name},
};

// writeList picks between the writeRecord overloads by the type of its items, so listing another
// type needs an overload of its own.
void writeRecord(json::Writer& w, const model::Company& c) {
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

void writeRecord(json::Writer& w, const model::Currency& c) {
  w.BeginObject();
  w.Key("ID");
  w.Int(c.ID);
  w.Key("Code");
  w.String(c.Code);
  w.Key("Name");
  w.String(c.Name);
  w.EndObject();
}

// A JSON array of records, null when empty. An encoding failure writes
// nothing; these two lists have no reply for it.
template <class T>
void writeList(Response& w, const std::vector<T>& items) {
  json::Writer out;
  if (items.empty()) {
    out.Null();
  } else {
    out.BeginArray();
    for (const auto& item : items) writeRecord(out, item);
    out.EndArray();
  }
  w.headers.Set("Content-Type", "application/json");
  w.WriteHeader(200);
  if (auto text = std::move(out).Finish()) w.Write(*text);
}

}  // namespace

// The handler captures the bare this pointer, so the service must outlive it. A body that can't be
// decoded answers 400 and any failure of the store 500. It calls the store itself, not
// service::AddCompany, which also records a price and rebuilds the positions.
Handler Service::AddCompanyHandler() {
  return [this](const Request& r, Response& w) {
    model::CompanyInput in;
    if (!json::Decode(r.body, in, kCompanyInputFields)) {
      return platform::http::Error(w, "invalid request body", 400);
    }
    auto id = database::AddCompany(DB(), in);
    if (!id) return platform::http::Error(w, id.error().text, 500);
    (void)json::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

// The failure is answered before writeList is called, because writeList settles the status at 200
// and has no way to report an error. With no companies the body is null.
Handler Service::GetCompaniesHandler() {
  return [this](const Request&, Response& w) {
    auto companies = GetAllCompanies();
    if (!companies) return platform::http::Error(w, companies.error().text, 500);
    writeList(w, *companies);
  };
}

// Follows the same path as GetCompaniesHandler, with the Currency overload of writeRecord giving
// each item its shape.
Handler Service::GetCurrenciesHandler() {
  return [this](const Request&, Response& w) {
    auto currencies = GetAllCurrencies();
    if (!currencies) return platform::http::Error(w, currencies.error().text, 500);
    writeList(w, *currencies);
  };
}

// Decodes and answers as AddCompanyHandler does, but stores through the service's own
// InsertCurrency, and its 201 reply carries a "status" beside the id.
Handler Service::AddCurrencyHandler() {
  return [this](const Request& r, Response& w) {
    model::CurrencyInput in;
    if (!json::Decode(r.body, in, kCurrencyInputFields)) {
      return platform::http::Error(w, "invalid json", 400);
    }
    auto id = InsertCurrency(in);
    if (!id) return platform::http::Error(w, id.error().text, 500);
    (void)json::WriteJSON(w, 201, json::Value::Map{{"id", *id}, {"status", "created"}});
  };
}

}  // namespace service
