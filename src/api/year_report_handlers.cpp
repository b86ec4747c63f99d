/*
 * Serves one calendar year's realized sales, dividends, interest and costs, as JSON or as a CSV
 * download. Both handlers go through loadReport, which reads the query, loads the report and
 * writes the error reply itself if either fails. The JSON form is driven by member tables that
 * pair a key with a function writing its value; the CSV form is built row by row. The two are
 * independent, so a figure added to one does not show up in the other.
 */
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
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "service/valuation_settings.h"
#include "service/year_report.h"

namespace domain {

using platform::json::Member;
using platform::json::Put;
using platform::json::Writer;

// Table order is key order in the reply. Put writes a member as it is; a lambda is used where the
// value must be converted first, as with Long, which becomes "long" or "short".
constexpr Member<YearSale> kYearSaleMembers[] = {
    {"Symbol", Put<&YearSale::Symbol>},
    {"Date", Put<&YearSale::Date>},
    {"Shares", Put<&YearSale::Shares>},
    {"Proceeds", Put<&YearSale::Proceeds>},
    {"Cost", Put<&YearSale::Cost>},
    {"Fees", Put<&YearSale::Fees>},
    {"Gain", Put<&YearSale::Gain>},
    {"GainBase", Put<&YearSale::GainBase>},
    {"HoldingDays", Put<&YearSale::HoldingDays>},
    {"Term", [](Writer& w, const YearSale& s) { w.String(s.Long ? "long" : "short"); }},
};

constexpr Member<SymbolIncome> kSymbolIncomeMembers[] = {
    {"Symbol", Put<&SymbolIncome::Symbol>},
    {"Gross", Put<&SymbolIncome::Gross>},
    {"Tax", Put<&SymbolIncome::Tax>},
    {"Net", Put<&SymbolIncome::Net>},
};

// These overloads sit in domain, beside their record types, so that WriteRecords can find them by
// the argument's type when it is called from api.
static void WriteRecord(Writer& w, const YearSale& s) { platform::json::WriteObject(w, s, kYearSaleMembers); }
static void WriteRecord(Writer& w, const SymbolIncome& s) { platform::json::WriteObject(w, s, kSymbolIncomeMembers); }

}  // namespace domain

namespace api {
namespace {

namespace http = platform::http;
namespace json = platform::json;
using domain::YearReport;
using json::Member;
using json::Put;
using json::Writer;
using platform::timetext::Time;

// This table and the dividends one read from the same flat YearReport. Nesting exists only in the
// JSON: kYearReportMembers calls WriteObject again on the same report with one of these tables, so
// both must be declared before it.
constexpr Member<YearReport> kRealizedMembers[] = {
    {"ShortTerm", Put<&YearReport::ShortTerm>},
    {"LongTerm", Put<&YearReport::LongTerm>},
    {"Total", Put<&YearReport::Total>},
    {"Sales", [](Writer& w, const YearReport& r) { WriteRecords(w, r.Sales); }},
};

constexpr Member<YearReport> kYearDividendsMembers[] = {
    {"Gross", Put<&YearReport::DividendsGross>},
    {"Tax", Put<&YearReport::DividendsTax>},
    {"Net", Put<&YearReport::DividendsNet>},
    {"BySymbol", [](Writer& w, const YearReport& r) { WriteRecords(w, r.DividendsBySymbol); }},
};

// The year is cast to double for Writer::Number; an int converts to double without loss. Realized
// and Dividends open nested objects from the tables above.
constexpr Member<YearReport> kYearReportMembers[] = {
    {"Year", [](Writer& w, const YearReport& r) { w.Number(static_cast<double>(r.Year)); }},
    {"BaseCurrency", Put<&YearReport::BaseCurrency>},
    {"Method", [](Writer& w, const YearReport& r) { w.String(service::CostMethodName(r.Method)); }},
    {"Realized", [](Writer& w, const YearReport& r) { json::WriteObject(w, r, kRealizedMembers); }},
    {"Dividends", [](Writer& w, const YearReport& r) { json::WriteObject(w, r, kYearDividendsMembers); }},
    {"Interest", Put<&YearReport::Interest>},
    {"Fees", Put<&YearReport::Fees>},
    {"AccountCosts", Put<&YearReport::AccountCosts>},
};

// Both initial values are replaced by readYearQuery, which fills in the current year and the
// configured method.
struct YearQuery {
  int year = 0;
  service::CostMethod method = service::CostMethod::Average;
};

platform::Result<YearQuery> readYearQuery(std::string_view rawQuery) {
  auto form = ReadQuery(rawQuery);
  if (!form) return std::unexpected(std::move(form.error()));
  YearQuery q;
  // Defaults are set before the parameters are read. A query of only year=2023 thus reports 2023
  // with the configured method, and an empty one reports the current year.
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
  // A nullopt from this function means the reply has already been written, so the handler must
  // return without touching w.
  auto q = readYearQuery(r.rawQuery);
  if (!q) {
    Fail(w, q.error());
    return std::nullopt;
  }
  auto report = service::LoadYearReport(svc, service::GetValuationSettings().baseCurrency, q->method, q->year);
  if (!report) {
    // A load failure is answered with 500 whatever its kind, unlike a query failure, which goes
    // through Fail.
    http::Error(w, "load year report: " + report.error().text, 500);
    return std::nullopt;
  }
  return std::move(*report);
}

std::string money(std::optional<double> v) { return v ? fmt::format("{:.2f}", *v + 0.0) : std::string(); }

// Uses the wall-clock date of t and drops the time of day; year, month and day are zero-padded, as
// in 2024-03-05.
std::string dateText(const Time& t) {
  const auto c = t.Wall();
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

}  // namespace

platform::Result<std::string> EncodeYearReport(const domain::YearReport& r) {
  Writer w;
  // An estimate per sale plus a fixed share for the rest: 100 sales ask for 100 * 256 + 512 =
  // 26112 bytes.
  w.Reserve(r.Sales.size() * 256 + 512);
  json::WriteObject(w, r, kYearReportMembers);
  return std::move(w).Finish();
}

// Writes three tables into one text: sales, dividends per symbol, then totals. Each has its own
// header and column count, with an empty record between them, so a reader cannot treat the file as
// a single table.
std::string YearReportCsv(const domain::YearReport& r) {
  std::string out;
  out.reserve(r.Sales.size() * 96 + 512);
  platform::csv::AppendRecord(out, {"kind", "symbol", "date", "shares", "currency", "proceeds", "cost", "fees",
                                    "gain", "gain_base", "holding_days", "term"});
  for (const domain::YearSale& s : r.Sales) {
    // The cells must follow the twelve headers above in order. Strings made inside the braces live
    // until the call ends, long enough for AppendRecord to copy them into out. Shares use their
    // own text rather than money, which would cut them to two decimals.
    platform::csv::AppendRecord(
        out, {"sale", s.Symbol, dateText(s.Date), s.Shares.Text(), s.CurrencyCode, money(s.Proceeds), money(s.Cost),
              money(s.Fees), money(s.Gain), money(s.GainBase),
              s.HoldingDays ? fmt::format("{:.0f}", *s.HoldingDays) : std::string(), s.Long ? "long" : "short"});
  }
  platform::csv::AppendRecord(out, {});
  platform::csv::AppendRecord(out, {"kind", "symbol", "currency", "gross", "tax", "net"});
  for (const domain::SymbolIncome& d : r.DividendsBySymbol) {
    // Dividend amounts are labelled with the report's base currency, since SymbolIncome supplies
    // only the symbol and its figures.
    platform::csv::AppendRecord(out, {"dividends", d.Symbol, r.BaseCurrency, money(d.Gross), money(d.Tax),
                                      money(d.Net)});
  }
  // The empty symbol cell keeps the sums under gross, tax and net.
  platform::csv::AppendRecord(out, {"dividends total", "", r.BaseCurrency, money(r.DividendsGross),
                                    money(r.DividendsTax), money(r.DividendsNet)});
  platform::csv::AppendRecord(out, {});
  platform::csv::AppendRecord(out, {"total", "currency", "amount"});
  // The names point at string literals and the figures are copies, so the table depends on nothing
  // that could go away during the loop. A total that is unknown still gets its row, with an empty
  // amount.
  const std::pair<std::string_view, std::optional<double>> totals[] = {
      {"short term", r.ShortTerm}, {"long term", r.LongTerm}, {"realized", r.Total},
      {"interest", r.Interest},    {"fees", r.Fees},          {"account costs", r.AccountCosts},
  };
  for (const auto& [name, value] : totals) platform::csv::AppendRecord(out, {name, r.BaseCurrency, money(value)});
  return out;
}

http::Handler YearReportHandler(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    auto report = loadReport(*svc, r, w);
    if (!report) return;
    auto text = EncodeYearReport(*report);
    // Encoding finishes before any of the reply is written, so a failure can still be answered
    // with a 500.
    if (!text) return http::Error(w, "encode year report: " + text.error().text, 500);
    http::WriteReply(w, 200, *text);
  };
}

http::Handler YearReportCsvHandler(std::shared_ptr<service::Service> svc) {
  return [svc = std::move(svc)](const http::Request& r, http::Response& w) {
    auto report = loadReport(*svc, r, w);
    // Returning here, before the CSV headers are set, keeps an error reply from being labelled as
    // a file download.
    if (!report) return;
    w.headers.Set("Content-Type", "text/csv; charset=utf-8");
    // The name uses the year of the loaded report, so a request without a year still gets a dated
    // file, such as portfolio-2024.csv.
    w.headers.Set("Content-Disposition", fmt::format("attachment; filename=\"portfolio-{}.csv\"", report->Year));
    w.WriteHeader(200);
    w.body = YearReportCsv(*report);
  };
}

}  // namespace api
