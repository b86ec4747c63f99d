#include "api/year_report_handlers.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

#include "api/query.h"
#include "api/records.h"
#include "api/reply.h"
#include "platform/csv/writer.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/writer.h"
#include "service/valuation_settings.h"
#include "service/year_report.h"

namespace domain {

using platform::json::Writer;
using api::WriteMember;

static void WriteRecord(Writer& w, const YearSale& s) {
  w.BeginObject();
  w.Key("Symbol");
  w.String(s.Symbol);
  w.Key("Date");
  w.Time(s.Date);
  w.Key("Shares");
  domain::WriteValue(w, s.Shares);
  WriteMember(w, "Proceeds", s.Proceeds);
  WriteMember(w, "Cost", s.Cost);
  WriteMember(w, "Fees", s.Fees);
  WriteMember(w, "Gain", s.Gain);
  WriteMember(w, "GainBase", s.GainBase);
  WriteMember(w, "HoldingDays", s.HoldingDays);
  w.Key("Term");
  w.String(s.Long ? "long" : "short");
  w.EndObject();
}

static void WriteRecord(Writer& w, const SymbolIncome& s) {
  w.BeginObject();
  w.Key("Symbol");
  w.String(s.Symbol);
  WriteMember(w, "Gross", s.Gross);
  WriteMember(w, "Tax", s.Tax);
  WriteMember(w, "Net", s.Net);
  w.EndObject();
}

}  // namespace domain

namespace api {
namespace {

namespace http = platform::http;
using platform::timetext::Time;

struct YearQuery {
  int year = 0;
  service::CostMethod method = service::CostMethod::Average;
};

platform::Result<YearQuery> readYearQuery(std::string_view rawQuery) {
  auto form = ReadQuery(rawQuery);
  if (!form) return std::unexpected(std::move(form.error()));
  YearQuery q;
  q.year = static_cast<int>(Time::Now().Wall().year);
  q.method = service::GetValuationSettings().method;
  if (auto text = Param(*form, "year")) {
    auto year = ReadYear("year", *text);
    if (!year) return std::unexpected(std::move(year.error()));
    q.year = *year;
  }
  if (auto text = Param(*form, "method")) {
    auto method = ReadMethod("method", *text);
    if (!method) return std::unexpected(std::move(method.error()));
    q.method = *method;
  }
  return q;
}

// Reads the query and the report, or writes the failure and gives none.
std::optional<domain::YearReport> loadReport(const service::Service& svc, const http::Request& r,
                                             http::Response& w) {
  auto q = readYearQuery(r.rawQuery);
  if (!q) {
    Fail(w, q.error());
    return std::nullopt;
  }
  auto report = service::LoadYearReport(svc, service::GetValuationSettings().baseCurrency, q->method, q->year);
  if (!report) {
    http::Error(w, "load year report: " + report.error().text, 500);
    return std::nullopt;
  }
  return std::move(*report);
}

std::string money(std::optional<double> v) { return v ? fmt::format("{:.2f}", *v + 0.0) : std::string(); }

std::string dateText(const Time& t) {
  const auto c = t.Wall();
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

}  // namespace

platform::Result<std::string> EncodeYearReport(const domain::YearReport& r) {
  platform::json::Writer w;
  w.Reserve(r.Sales.size() * 256 + 512);
  w.BeginObject();
  w.Key("Year");
  w.Number(static_cast<double>(r.Year));
  w.Key("BaseCurrency");
  w.String(r.BaseCurrency);
  w.Key("Method");
  w.String(service::CostMethodName(r.Method));
  w.Key("Realized");
  w.BeginObject();
  WriteMember(w, "ShortTerm", r.ShortTerm);
  WriteMember(w, "LongTerm", r.LongTerm);
  WriteMember(w, "Total", r.Total);
  WriteRecordList(w, "Sales", r.Sales);
  w.EndObject();
  w.Key("Dividends");
  w.BeginObject();
  WriteMember(w, "Gross", r.DividendsGross);
  WriteMember(w, "Tax", r.DividendsTax);
  WriteMember(w, "Net", r.DividendsNet);
  WriteRecordList(w, "BySymbol", r.DividendsBySymbol);
  w.EndObject();
  // No interest or account costs are recorded here yet.
  w.Key("Interest");
  w.Number(0);
  WriteMember(w, "Fees", r.Fees);
  w.Key("AccountCosts");
  w.Number(0);
  w.EndObject();
  return std::move(w).Finish();
}

std::string YearReportCsv(const domain::YearReport& r) {
  std::string out;
  out.reserve(r.Sales.size() * 96 + 512);
  platform::csv::AppendRecord(out, {"kind", "symbol", "date", "shares", "currency", "proceeds", "cost", "fees",
                                    "gain", "gain_base", "holding_days", "term"});
  for (const domain::YearSale& s : r.Sales) {
    platform::csv::AppendRecord(
        out, {"sale", s.Symbol, dateText(s.Date), s.Shares.Text(), s.CurrencyCode, money(s.Proceeds), money(s.Cost),
              money(s.Fees), money(s.Gain), money(s.GainBase),
              s.HoldingDays ? fmt::format("{:.0f}", *s.HoldingDays) : std::string(), s.Long ? "long" : "short"});
  }
  platform::csv::AppendRecord(out, {});
  platform::csv::AppendRecord(out, {"kind", "symbol", "currency", "gross", "tax", "net"});
  for (const domain::SymbolIncome& d : r.DividendsBySymbol) {
    platform::csv::AppendRecord(out, {"dividends", d.Symbol, r.BaseCurrency, money(d.Gross), money(d.Tax),
                                      money(d.Net)});
  }
  platform::csv::AppendRecord(out, {"dividends total", "", r.BaseCurrency, money(r.DividendsGross),
                                    money(r.DividendsTax), money(r.DividendsNet)});
  platform::csv::AppendRecord(out, {});
  platform::csv::AppendRecord(out, {"total", "currency", "amount"});
  const std::pair<std::string_view, std::optional<double>> totals[] = {
      {"short term", r.ShortTerm}, {"long term", r.LongTerm}, {"realized", r.Total},
      {"interest", 0.0},           {"fees", r.Fees},          {"account costs", 0.0},
  };
  for (const auto& [name, value] : totals) platform::csv::AppendRecord(out, {name, r.BaseCurrency, money(value)});
  return out;
}

http::Handler YearReportHandler(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    auto report = loadReport(*svc, r, w);
    if (!report) return;
    auto text = EncodeYearReport(*report);
    if (!text) return http::Error(w, "encode year report: " + text.error().text, 500);
    http::WriteReply(w, 200, *text);
  };
}

http::Handler YearReportCsvHandler(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    auto report = loadReport(*svc, r, w);
    if (!report) return;
    w.headers.Set("Content-Type", "text/csv; charset=utf-8");
    w.headers.Set("Content-Disposition", fmt::format("attachment; filename=\"portfolio-{}.csv\"", report->Year));
    w.WriteHeader(200);
    w.body = YearReportCsv(*report);
  };
}

}  // namespace api
