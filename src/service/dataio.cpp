#include "service/dataio.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unistd.h>

#include "database/backup.h"
#include "database/company.h"
#include "database/trade_records.h"
#include "model/limits.h"
#include "platform/csv/writer.h"
#include "platform/http/form.h"
#include "platform/http/json_reply.h"
#include "platform/http/multipart.h"
#include "platform/http/reply.h"
#include "platform/http/router.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/quote.h"
#include "platform/timetext/rfc3339.h"
#include "service/currency_codes.h"
#include "service/import_reply.h"
#include "service/records.h"
#include "service/trade_body.h"
#include "service/trade_import.h"

namespace service {

namespace {

namespace json = platform::json;
using platform::http::Error;
using platform::http::Request;
using platform::http::Response;
using platform::timetext::Time;

std::string compactDate(const Time& t, bool withTime) {
  const auto c = t.In(0).Wall();
  if (!withTime) return fmt::format("{:04}{:02}{:02}", c.year, c.month, c.day);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string_view typeWord(model::TradeType t) {
  switch (t) {
    case model::BuyType: return "buy";
    case model::SellType: return "sell";
    default: return "dividend";
  }
}

// The id in ".../{id}" of a `what`; when the segment is no positive
// integer, the 400 reply is written and nothing is returned.
std::optional<int64_t> idOf(const Request& r, Response& w, std::string_view what) {
  const std::string_view text = platform::http::PathSegment(r.path, 1);
  int64_t id = 0;
  if (!text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    id = std::strtoll(std::string(text).c_str(), nullptr, 10);
  }
  if (id <= 0) {
    Error(w, fmt::format("invalid {} id {}", what, platform::Quote(text)), 400);
    return std::nullopt;
  }
  return id;
}

void positionsReply(Service& svc, Response& w) {
  const bool rebuilt = svc.UpdatePositionByTradeList().has_value();
  (void)platform::http::WriteJSON(w, 200, json::Value::Map{{"position_update", rebuilt}, {"success", true}});
}

}  // namespace

std::string BackupFileName(const Time& now) { return "portfolio-" + compactDate(now, true) + ".db"; }

platform::http::Handler ImportTradesHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto text = ImportFileOf(r, w);
    if (!text) return;

    auto currency = LoadCurrencyLookup(svc->DB());
    if (!currency) return Error(w, "failed to read currencies: " + currency.error().text, 500);
    auto companies = database::GetAllCompanies(svc->DB());
    if (!companies) return Error(w, "failed to read companies: " + companies.error().text, 500);
    auto stored = database::GetTradeRecords(svc->DB());
    if (!stored) return Error(w, "failed to read trades: " + stored.error().text, 500);
    std::map<std::string, bool, std::less<>> symbols;
    for (const auto& c : *companies) symbols.emplace(c.Symbol, true);
    std::unordered_map<TradeIdentity, int64_t, TradeIdentityHash> twins;
    twins.reserve(stored->size());
    for (const auto& t : *stored) twins.emplace(IdentityOf(t.Trade), t.ID);  // the lowest id stays

    ImportContext ctx;
    ctx.now = Time::Now();
    ctx.currency = std::move(*currency);
    ctx.hasCompany = [&](std::string_view s) { return symbols.find(s) != symbols.end(); };
    ctx.storedTwin = [&](const model::Trade& t) -> std::optional<int64_t> {
      if (auto it = twins.find(IdentityOf(t)); it != twins.end()) return it->second;
      return std::nullopt;
    };

    ImportPlan plan = PlanTradeImport(*text, ctx);
    if (!plan.report.Errors.empty()) return WriteImportReport(w, 400, plan.report);
    if (IsDryRun(r)) return WriteImportReport(w, 200, plan.report);

    std::vector<database::ImportRow> rows;
    rows.reserve(plan.records.size());
    bool trades = false;
    for (auto& rec : plan.records) {
      database::ImportRow& row = rows.emplace_back();
      row.IsDividend = rec.IsDividend;
      row.Trade = std::move(rec.Trade);
      row.Fee = rec.Fee;
      row.Dividend = std::move(rec.Dividend);
      trades = trades || !rec.IsDividend;
    }
    if (auto done = database::InsertImport(svc->DB(), rows); !done) {
      return Error(w, "failed to store the import: " + done.error().text, 500);
    }
    plan.report.Imported = static_cast<int64_t>(rows.size());
    // One rebuild for the whole file; its outcome shows in the positions.
    if (trades) (void)svc->UpdatePositionByTradeList();
    WriteImportReport(w, 201, plan.report);
  };
}

platform::http::Handler ExportTradesHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto trades = database::GetTradeRecords(svc->DB());
    if (!trades) return Error(w, "failed to fetch trades: " + trades.error().text, 500);
    std::string out;
    out.reserve(64 + trades->size() * 80);
    platform::csv::AppendRecord(out, {"date", "type", "symbol", "shares", "price", "currency", "fee", "product"});
    for (const auto& t : *trades) {
      platform::csv::AppendRecord(out, {CsvTime(t.Trade.Date), typeWord(t.Trade.Type), t.Trade.Symbol,
                                        std::to_string(t.Trade.Shares), CsvNumber(t.Trade.Price),
                                        t.Trade.CurrencyCode, CsvNumber(t.Fee),
                                        std::to_string(static_cast<int64_t>(t.Trade.Product))});
    }
    WriteCsvDownload(w, "trades", std::move(out));
  };
}

platform::http::Handler ExportDividendsHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto dividends = database::GetDividendRecords(svc->DB());
    if (!dividends) return Error(w, "failed to fetch dividends: " + dividends.error().text, 500);
    std::string out;
    platform::csv::AppendRecord(out, {"date", "type", "symbol", "amount", "tax", "taxrate", "net", "currency", "product"});
    for (const auto& d : *dividends) {
      platform::csv::AppendRecord(out, {CsvTime(d.Dividend.PaymentDate), "dividend", d.Dividend.Symbol,
                                        CsvNumber(d.Dividend.Value), CsvNumber(d.Dividend.TaxAmount),
                                        CsvNumber(d.Dividend.TaxRate),
                                        CsvNumber(d.Dividend.NetValue), d.Dividend.CurrencyCode,
                                        std::to_string(static_cast<int64_t>(d.Dividend.Product))});
    }
    WriteCsvDownload(w, "dividends", std::move(out));
  };
}

platform::http::Handler TradeRecordsHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto trades = database::GetTradeRecords(svc->DB());
    if (!trades) return Error(w, "failed to fetch trades: " + trades.error().text, 500);
    auto text = EncodeList(*trades, 160);
    if (!text) return Error(w, "failed to encode trades: " + text.error().text, 500);
    platform::http::WriteReply(w, 200, *text);
  };
}

platform::http::Handler DividendRecordsHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto dividends = database::GetDividendRecords(svc->DB());
    if (!dividends) return Error(w, "failed to fetch dividends: " + dividends.error().text, 500);
    auto text = EncodeList(*dividends, 192);
    if (!text) return Error(w, "failed to encode dividends: " + text.error().text, 500);
    platform::http::WriteReply(w, 200, *text);
  };
}

platform::http::Handler UpdateTradeHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    const auto id = idOf(r, w, "trade");
    if (!id) return;
    auto req = CheckedTradeBody(svc->DB(), r, w);
    if (!req) return;
    auto trade = req->ToTrade();
    if (!trade) return Error(w, "failed to build trade: " + trade.error().text, 400);
    auto fee = ReadTradeFee(r);
    if (!fee) return Error(w, fee.error().text, 400);
    auto found = database::UpdateTrade(svc->DB(), *id, *trade, *fee);
    if (!found) return Error(w, "failed to update trade: " + found.error().text, 500);
    if (!*found) return Error(w, fmt::format("trade {} not found", *id), 404);
    positionsReply(*svc, w);
  };
}

platform::http::Handler DeleteTradeHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    const auto id = idOf(r, w, "trade");
    if (!id) return;
    auto found = database::DeleteTrade(svc->DB(), *id);
    if (!found) return Error(w, "failed to delete trade: " + found.error().text, 500);
    if (!*found) return Error(w, fmt::format("trade {} not found", *id), 404);
    positionsReply(*svc, w);
  };
}

platform::http::Handler UpdateDividendHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    const auto id = idOf(r, w, "dividend");
    if (!id) return;
    auto req = CheckedTradeBody(svc->DB(), r, w);
    if (!req) return;
    auto dividend = req->ToDividend();
    if (!dividend) return Error(w, "failed to build dividend: " + dividend.error().text, 400);
    auto found = database::UpdateDividend(svc->DB(), *id, *dividend);
    if (!found) return Error(w, "failed to update dividend: " + found.error().text, 500);
    if (!*found) return Error(w, fmt::format("dividend {} not found", *id), 404);
    (void)platform::http::WriteJSON(w, 200, json::Value::Map{{"success", true}});
  };
}

platform::http::Handler DeleteDividendHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    const auto id = idOf(r, w, "dividend");
    if (!id) return;
    auto found = database::DeleteDividend(svc->DB(), *id);
    if (!found) return Error(w, "failed to delete dividend: " + found.error().text, 500);
    if (!*found) return Error(w, fmt::format("dividend {} not found", *id), 404);
    (void)platform::http::WriteJSON(w, 200, json::Value::Map{{"success", true}});
  };
}

platform::http::Handler BackupHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/portfolio-backup-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return Error(w, "failed to make a temporary file for the backup", 500);
    ::close(fd);
    // The copy is removed however the request ends.
    struct Remove {
      const std::string& path;
      ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    const Time now = Time::Now();
    if (auto done = database::BackupInto(svc->DB(), path); !done) {
      return Error(w, "failed to back up the database: " + done.error().text, 500);
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return Error(w, "failed to read the backup", 500);
    w.headers.Set("Content-Type", "application/vnd.sqlite3");
    w.headers.Set("Content-Disposition", "attachment; filename=\"" + BackupFileName(now) + "\"");
    w.WriteHeader(200);
    w.body = std::move(bytes);
  };
}

}  // namespace service
