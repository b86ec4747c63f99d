/*
 * Records trades and dividends, lists the stored records and answers how much of a symbol is held
 * at a moment. An added entry is decoded and checked once, then its type decides which record is
 * built and which service call stores it. The read handlers fetch from the service, encode to JSON
 * text and pass the result to WriteEncoded with a prefix for encoding failures. Any failure before
 * that goes through Fail and ends the request.
 */
#include "api/trade_handlers.h"

#include <utility>

#include "api/handler.h"
#include "api/query.h"
#include "api/records.h"
#include "api/reply.h"
#include "api/trade_body.h"
#include "platform/http/json_reply.h"
#include "platform/json/writer.h"
#include "service/trades.h"

namespace api {

Handler AddTradeHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto req = CheckedTradeBody(*svc, r);
    if (!req) return Fail(w, req.error());
    // CheckedTradeBody has no fee or account in its result, so each branch passes r along for the
    // second reading of the body.
    switch (req->Type) {
      case model::BuyType:
      case model::SellType: {
        auto trade = TradeOf(*svc, r, *req);
        if (!trade) return Fail(w, trade.error());
        // The value RecordTrade returns, not just its success, goes into the reply as the position
        // update.
        auto rebuilt = service::RecordTrade(*svc, *trade);
        if (!rebuilt) return Fail(w, rebuilt.error());
        return WritePositionUpdate(w, *rebuilt);
      }
      case model::DividendType: {
        auto dividend = DividendOf(*svc, r, *req);
        if (!dividend) return Fail(w, dividend.error());
        // Recording a dividend yields no position result to report, so only success is written.
        if (auto stored = service::RecordDividend(*svc, *dividend); !stored) return Fail(w, stored.error());
        return WriteSuccess(w);
      }
    }
  };
}

Handler GetTradeListHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto trades = svc->GetTrades();
    // A new Error is built so that the text says which fetch failed, ahead of the service's own
    // message.
    if (!trades) return Fail(w, platform::Error("failed to fetch trades: " + trades.error().text));
    WriteEncoded(w, EncodeList(*trades), "failed to encode trades: ");
  };
}

Handler GetPositionListHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto positions = svc->GetPositions();
    if (!positions) return Fail(w, platform::Error("failed to fetch postiton: " + positions.error().text));
    WriteEncoded(w, EncodeList(*positions), "failed to encode positions: ");
  };
}

}  // namespace api

namespace api {

Handler GetHeldHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto form = ReadQuery(r.rawQuery);
    if (!form) return Fail(w, form.error());
    const auto symbol = Param(*form, "symbol");
    if (!symbol) return Fail(w, platform::Invalid("symbol is required", "symbol").error());
    // The clock is read once: the moment the holding is computed for is the same one the reply
    // shows as "Date". A date in the query replaces it.
    auto date = platform::timetext::Time::Now();
    if (auto text = Param(*form, "date")) {
      auto t = ReadTime("date", *text);
      if (!t) return Fail(w, t.error());
      date = *t;
    }
    auto held = service::HeldAt(*svc, *symbol, date);
    if (!held) return Fail(w, held.error());
    // The reply joins the requested symbol and the resolved date with the computed figure, so it
    // is written key by key. The order of the calls is the order of the keys.
    json::Writer out;
    out.BeginObject();
    out.Key("Date");
    out.Time(date);
    out.Key("Shares");
    domain::WriteValue(out, *held);
    out.Key("Symbol");
    out.String(*symbol);
    out.EndObject();
    WriteEncoded(w, std::move(out).Finish(), "failed to encode the holding: ");
  };
}

}  // namespace api
