/*
 * Turns account requests into service calls and their results into JSON replies. A handler works
 * as a chain of steps: the first one that fails writes the error reply and returns, so the success
 * reply at the end is written only when all before it worked. Add and update decode their bodies
 * through one field table, while the list and the records reply are built from what the service
 * loads for that request. The closures hold the shared service pointer, which keeps the service
 * alive as long as the route exists.
 */
#include "api/account_handlers.h"

#include <optional>
#include <string>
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
#include "service/trades.h"

namespace model {
// The strings are the keys clients see, so renaming one changes the reply even though the struct
// stays the same. The writer that uses this table sits in Account's own namespace, where
// argument-dependent lookup can find it from a template.
constexpr platform::json::Member<Account> kAccountMembers[] = {
    {"ID", platform::json::Put<&Account::ID>},
    {"Name", platform::json::Put<&Account::Name>},
    {"CurrencyCode", platform::json::Put<&Account::CurrencyCode>},
    {"Cash", [](platform::json::Writer& w, const Account& a) { w.Bool(a.Cash); }},
};

// [{"ID","Name","CurrencyCode","Cash"}]
static void WriteRecord(platform::json::Writer& w, const Account& a) {
  platform::json::WriteObject(w, a, kAccountMembers);
}
}  // namespace model

namespace api {
namespace {

struct AccountBody {
  std::string Name;
  std::string Currency;
  // Optional so that a missing key differs from false: add takes a missing one as false, update
  // keeps the stored flag.
  std::optional<bool> Cash;
};
constexpr json::Field<AccountBody> kAccountFields[] = {
    {"name", &AccountBody::Name},
    {"currency", &AccountBody::Currency},
    {"cash", &AccountBody::Cash},
};

// One list of {"ID","Account"} under `key`, from the records' ids.
template <class Records, class IdOf, class NameOf>
void writeAccountsOf(json::Writer& w, std::string_view key, const Records& records, IdOf&& idOf, NameOf&& nameOf) {
  w.Key(key);
  w.BeginArray();
  for (const auto& record : records) {
    // The name is looked up by id, not by record, which lets one template serve both trades and
    // dividends.
    const int64_t id = idOf(record);
    w.BeginObject();
    w.Key("ID");
    w.Int(id);
    w.Key("Account");
    w.String(nameOf(id));
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

Handler AccountRecordsHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    // All three loads finish before any JSON is written, so a failure never leaves half a document
    // behind.
    auto trades = service::TradeRecords(*svc);
    if (!trades) return Fail(w, trades.error());
    auto dividends = service::DividendRecords(*svc);
    if (!dividends) return Fail(w, dividends.error());
    auto names = service::RecordAccountNames(*svc);
    if (!names) return Fail(w, names.error());
    json::Writer out;
    // Sizes the buffer from the record count: 3 trades and 2 dividends give 64 + 5 * 32 = 224
    // bytes.
    out.Reserve(64 + (trades->size() + dividends->size()) * 32);
    out.BeginObject();
    // Trades and dividends have separate lookups, because an id says which record it is only
    // within its own list.
    writeAccountsOf(out, "Trades", *trades, [](const model::Trade& t) { return t.ID; },
                    [&](int64_t id) { return names->TradeAccount(id); });
    writeAccountsOf(out, "Dividends", *dividends, [](const database::DividendRecord& d) { return d.ID; },
                    [&](int64_t id) { return names->DividendAccount(id); });
    out.EndObject();
    WriteEncoded(w, std::move(out).Finish(), "failed to encode the accounts of the records: ");
  };
}

Handler AddAccountHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    AccountBody in;
    if (!http::DecodeBody(r, in, kAccountFields)) return http::Error(w, "invalid json", 400);
    auto id = service::AddAccount(*svc, {std::move(in.Name), std::move(in.Currency), in.Cash.value_or(false)});
    if (!id) return Fail(w, id.error());
    (void)http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler GetAccountListHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto accounts = service::Accounts(*svc);
    if (!accounts) return Fail(w, accounts.error());
    WriteEncoded(w, EncodeList(*accounts, 96), "failed to encode accounts: ");
  };
}

Handler UpdateAccountHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    const auto id = ReadId(r, "account");
    if (!id) return Fail(w, id.error());
    AccountBody in;
    if (!http::DecodeBody(r, in, kAccountFields)) return http::Error(w, "invalid json", 400);
    auto accounts = service::Accounts(*svc);
    if (!accounts) return Fail(w, accounts.error());
    // What the body leaves out stays as it is.
    std::optional<std::string> name;
    // A plain string cannot tell a missing name from an empty one, so both leave the optional
    // unset and {"name":""} renames nothing.
    if (!in.Name.empty()) name = std::move(in.Name);
    bool cash = false;
    // Finds the stored flag to fall back on. With Cash stored as true, the body {"name":"X"}
    // passes true on, while {"cash":false} passes false. An id that matches no account leaves the
    // fallback false, and ChangeAccount is still called with that id.
    for (const model::Account& a : *accounts) {
      if (a.ID == *id) cash = a.Cash;
    }
    if (auto done = service::ChangeAccount(*svc, *id, std::move(name), in.Cash.value_or(cash)); !done) {
      return Fail(w, done.error());
    }
    WriteSuccess(w);
  };
}

Handler DeleteAccountHandler(std::shared_ptr<service::Service> svc) {
  return DeleteByIdHandler(std::move(svc), "account", service::RemoveAccount);
}

}  // namespace api
