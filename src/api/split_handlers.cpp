/*
 * Decodes split requests, hands them to the service layer and writes the outcome as JSON. Adding
 * turns the body into a model::Split, converting the ratio strictly and parsing the date when one
 * is given; listing passes an optional symbol on as the filter; deletion is delegated to the
 * shared by-id handler. A step that fails writes its own reply and returns, so service::AddSplit
 * is not reached with a body or date that could not be read.
 */
#include "api/split_handlers.h"

#include <charconv>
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
#include "service/splits.h"

namespace api {
namespace {

// The ratio's numbers are kept as written, so that 1.5 or 1e3 is refused
// by the ratio's own message rather than as malformed JSON.
struct SplitBody {
  std::string Symbol;
  std::string Date;
  json::Decimal From;
  json::Decimal To;
};
constexpr json::Field<SplitBody> kSplitFields[] = {
    {"symbol", &SplitBody::Symbol},
    {"date", &SplitBody::Date},
    {"from", &SplitBody::From},
    {"to", &SplitBody::To},
};

// A whole number as written, else 0 (which the split's check refuses).
int64_t wholeOf(const json::Decimal& d) {
  // The parse must use up the whole text: "1.5" stops at the point and "1e3" at the e, so both
  // give 0, as do empty text and a number beyond 64 bits. A leading minus is read, so "-2" comes
  // back as -2 and is left to the split's check.
  int64_t v = 0;
  const std::string& t = d.text;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() ? v : 0;
}

}  // namespace

Handler AddSplitHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    SplitBody in;
    if (!http::DecodeBody(r, in, kSplitFields)) return http::Error(w, "invalid json", 400);
    model::Split split;
    split.Symbol = std::move(in.Symbol);
    split.From = wholeOf(in.From);
    split.To = wholeOf(in.To);
    // Without a date, split.Date keeps its default value and AddSplit receives it that way.
    if (!in.Date.empty()) {
      auto date = ReadTime("date", in.Date);
      if (!date) return Fail(w, date.error());
      split.Date = *date;
    }
    auto id = service::AddSplit(*svc, split);
    if (!id) return Fail(w, id.error());
    (void)http::WriteJSON(w, 201, json::Value::Map{{"id", *id}});
  };
}

Handler GetSplitListHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto form = ReadQuery(r.rawQuery);
    if (!form) return Fail(w, form.error());
    auto splits = service::Splits(*svc, Param(*form, "symbol"));
    if (!splits) return Fail(w, splits.error());
    WriteEncoded(w, EncodeList(*splits, 80), "failed to encode splits: ");
  };
}

Handler DeleteSplitHandler(std::shared_ptr<service::Service> svc) {
  return DeleteByIdHandler(std::move(svc), "split", service::DeleteSplit);
}

}  // namespace api
