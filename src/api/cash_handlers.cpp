/*
 * Serves the cash entries over JSON. Add and update decode the same input type and leave the
 * checking of its values to the service, whose errors go back through Fail. The list joins two
 * loads, the entries and the accounts, into light rows that only point into them, and encodes the
 * rows while both are still in scope.
 */
#include "api/cash_handlers.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "api/delete_handler.h"
#include "api/handler.h"
#include "api/query.h"
#include "api/records.h"
#include "api/reply.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "service/accounts.h"
#include "service/cash.h"

namespace api {
namespace {

// Shared by add and update. Update does not load the stored entry first, so ChangeCashEntry sees
// only what the body held, with CashInput's defaults for the keys left out.
constexpr json::Field<service::CashInput> kCashFields[] = {
    {"account", &service::CashInput::Account},   {"type", &service::CashInput::Type},
    {"amount", &service::CashInput::Amount},     {"currency", &service::CashInput::Currency},
    {"date", &service::CashInput::Date},         {"note", &service::CashInput::Note},
};

// One listed entry with its account's name.
struct CashRow {
  // Neither pointer is owned: the entry and the name must outlive the row. Both are followed
  // without a null check, so whoever builds a row has to set both.
  const model::CashEntry* entry;
  const std::string* account;
};

// Member `P` of the row's entry.
template <auto P>
void putEntry(json::Writer& w, const CashRow& row) {
  // P is fixed at compile time, so with &CashEntry::Amount this writes row.entry->Amount, and the
  // member's type selects how the value is written.
  json::WriteValue(w, row.entry->*P);
}

// Account and Type need lambdas: the entry holds only an account id, and its type goes out as a
// word rather than a number.
constexpr json::Member<CashRow> kCashRowMembers[] = {
    {"ID", putEntry<&model::CashEntry::ID>},
    {"Account", [](json::Writer& w, const CashRow& row) { w.String(*row.account); }},
    {"Type", [](json::Writer& w, const CashRow& row) { w.String(model::CashTypeName(row.entry->Type)); }},
    {"Amount", putEntry<&model::CashEntry::Amount>},
    {"CurrencyCode", putEntry<&model::CashEntry::CurrencyCode>},
    {"Date", putEntry<&model::CashEntry::Date>},
    {"Note", putEntry<&model::CashEntry::Note>},
};

// [{"ID","Account","Type","Amount","CurrencyCode","Date","Note"}]
void WriteRecord(json::Writer& w, const CashRow& row) { json::WriteObject(w, row, kCashRowMembers); }

}  // namespace

Handler AddCashHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    service::CashInput in;
    if (!http::DecodeBody(r, in, kCashFields)) return http::Error(w, "invalid json", 400);
    auto id = service::AddCashEntry(*svc, in);
    if (!id) return Fail(w, id.error());
    (void)http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler GetCashListHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto form = ReadQuery(r.rawQuery);
    if (!form) return Fail(w, form.error());
    const auto names = form->Values("account");
    // Only the first account counts, so "?account=A&account=B" lists A. Without the parameter the
    // service gets nullopt, meaning no filter by account.
    auto entries = service::CashEntries(*svc, names.empty() ? std::nullopt : std::optional(names.front()));
    if (!entries) return Fail(w, entries.error());
    auto accounts = service::Accounts(*svc);
    if (!accounts) return Fail(w, accounts.error());
    std::unordered_map<int64_t, const std::string*> nameOf;
    // The map points at the names inside accounts, so that list must not be changed or moved from
    // until the rows are encoded.
    for (const model::Account& a : *accounts) nameOf[a.ID] = &a.Name;
    // Stands in for the name when an entry's account is not in the list, which keeps the row's
    // pointer valid and writes an empty string. Being static, it outlives any row.
    static const std::string kNone;
    std::vector<CashRow> rows;
    rows.reserve(entries->size());
    for (const model::CashEntry& e : *entries) {
      auto it = nameOf.find(e.AccountID);
      rows.push_back(CashRow{&e, it == nameOf.end() ? &kNone : it->second});
    }
    WriteEncoded(w, EncodeList(rows, 160), "failed to encode cash entries: ");
  };
}

Handler UpdateCashHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    const auto id = ReadId(r, "cash entry");
    if (!id) return Fail(w, id.error());
    service::CashInput in;
    if (!http::DecodeBody(r, in, kCashFields)) return http::Error(w, "invalid json", 400);
    // Reached only with a readable id and a decoded body, so a malformed request changes nothing.
    if (auto done = service::ChangeCashEntry(*svc, *id, in); !done) return Fail(w, done.error());
    WriteSuccess(w);
  };
}

Handler DeleteCashHandler(std::shared_ptr<service::Service> svc) {
  return DeleteByIdHandler(std::move(svc), "cash entry", service::RemoveCashEntry);
}

}  // namespace api
