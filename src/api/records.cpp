/*
 * Writes the program's records as JSON from constant tables, in which an entry pairs a key with a
 * function that writes one member. A WriteRecord overload hands its record and table to
 * json::WriteObject, and the table's order becomes the order of the keys. Records that hold others
 * call WriteRecord or WriteRecords again from a lambda, so a valuation is walked down through its
 * positions and accounts. An entry with an empty key writes its own keys, which lets it add
 * several or none.
 */
#include "api/records.h"

#include <algorithm>

#include <string>
#include <vector>

#include "service/valuation_settings.h"

namespace domain {
void WriteValue(platform::json::Writer& w, const Quantity& shares) {
  // A count of 10 goes out as the integer 10; one of 2.5 has no whole form and goes out by its own
  // text, without a detour through double here. Either way exactly one value follows the key.
  if (auto whole = shares.AsWhole()) return w.Int(*whole);
  w.NumberText(shares.Text());
}
}  // namespace domain

namespace api {
namespace {

namespace json = platform::json;
using json::Member;
using json::Put;
using json::PutIn;
using json::Writer;

// The plain trade, which leaves out ID and Fee. kTradeRecordMembers embeds this table, so a key
// added or moved here changes both forms.
constexpr Member<model::Trade> kTradeMembers[] = {
    {"Symbol", Put<&model::Trade::Symbol>},
    {"CurrencyCode", Put<&model::Trade::CurrencyCode>},
    {"Shares", Put<&model::Trade::Shares>},
    {"Product", Put<&model::Trade::Product>},
    {"Type", Put<&model::Trade::Type>},
    {"Price", Put<&model::Trade::Price>},
    {"Date", Put<&model::Trade::Date>},
};

constexpr Member<model::Position> kPositionMembers[] = {
    {"CompanyID", Put<&model::Position::CompanyID>},
    {"Symbol", Put<&model::Position::Symbol>},
    {"CurrencyCode", Put<&model::Position::CurrencyCode>},
    {"CurrencyID", Put<&model::Position::CurrencyID>},
    {"Weight", Put<&model::Position::Weight>},
    {"CostBasis", Put<&model::Position::CostBasis>},
    {"Shares", Put<&model::Position::Shares>},
};

constexpr Member<model::Company> kCompanyMembers[] = {
    {"ID", Put<&model::Company::ID>},
    {"Symbol", Put<&model::Company::Symbol>},
    {"SharesOutstanding", Put<&model::Company::SharesOutstanding>},
    {"Price", Put<&model::Company::Price>},
    {"CurrencyID", Put<&model::Company::CurrencyID>},
    {"CurrencyCode", Put<&model::Company::CurrencyCode>},
};

constexpr Member<model::Currency> kCurrencyMembers[] = {
    {"ID", Put<&model::Currency::ID>},
    {"Code", Put<&model::Currency::Code>},
    {"Name", Put<&model::Currency::Name>},
};

constexpr Member<model::StoredPrice> kPriceMembers[] = {
    {"Symbol", Put<&model::StoredPrice::Symbol>},
    {"Price", Put<&model::StoredPrice::Price>},
    {"Date", Put<&model::StoredPrice::Date>},
};

constexpr Member<model::Split> kSplitMembers[] = {
    {"ID", Put<&model::Split::ID>},
    {"Symbol", Put<&model::Split::Symbol>},
    {"Date", Put<&model::Split::Date>},
    {"From", Put<&model::Split::From>},
    {"To", Put<&model::Split::To>},
};

constexpr Member<model::ExchangeRate> kRateMembers[] = {
    {"Code", Put<&model::ExchangeRate::Code>},
    {"Rate", Put<&model::ExchangeRate::Rate>},
    {"Date", Put<&model::ExchangeRate::Date>},
};

constexpr Member<model::Dividend> kDividendMembers[] = {
    {"Symbol", Put<&model::Dividend::Symbol>},
    {"CurrencyCode", Put<&model::Dividend::CurrencyCode>},
    {"Value", Put<&model::Dividend::Value>},
    {"TaxAmount", Put<&model::Dividend::TaxAmount>},
    {"NetValue", Put<&model::Dividend::NetValue>},
    {"PaymentDate", Put<&model::Dividend::PaymentDate>},
};

using database::DividendRecord;

// Yields ID, Symbol, CurrencyCode, Shares, Product, Type, Price, Date, Fee in one flat object: the
// middle entry uses WriteMembers, which adds to the object already open, where WriteObject would
// start a nested one.
constexpr Member<model::Trade> kTradeRecordMembers[] = {
    {"ID", Put<&model::Trade::ID>},
    {"", [](Writer& w, const model::Trade& t) { json::WriteMembers(w, t, kTradeMembers); }},
    {"Fee", Put<&model::Trade::Fee>},
};

// PutIn reaches through the record's Dividend member to a field of it, so the id and the
// dividend's fields sit side by side rather than nested. The keys are listed anew here, so a key
// added to kDividendMembers does not appear in this form by itself.
constexpr Member<DividendRecord> kDividendRecordMembers[] = {
    {"ID", Put<&DividendRecord::ID>},
    {"Symbol", PutIn<&DividendRecord::Dividend, &model::Dividend::Symbol>},
    {"CurrencyCode", PutIn<&DividendRecord::Dividend, &model::Dividend::CurrencyCode>},
    {"Product", PutIn<&DividendRecord::Dividend, &model::Dividend::Product>},
    {"Value", PutIn<&DividendRecord::Dividend, &model::Dividend::Value>},
    {"TaxAmount", PutIn<&DividendRecord::Dividend, &model::Dividend::TaxAmount>},
    {"TaxRate", PutIn<&DividendRecord::Dividend, &model::Dividend::TaxRate>},
    {"NetValue", PutIn<&DividendRecord::Dividend, &model::Dividend::NetValue>},
    {"PaymentDate", PutIn<&DividendRecord::Dividend, &model::Dividend::PaymentDate>},
};

using domain::ValuedPosition;

constexpr Member<ValuedPosition> kValuedPositionMembers[] = {
    {"Symbol", Put<&ValuedPosition::Symbol>},
    {"CurrencyCode", Put<&ValuedPosition::CurrencyCode>},
    {"Shares", Put<&ValuedPosition::Shares>},
    {"AverageCost", Put<&ValuedPosition::AverageCost>},
    {"CostBasis", Put<&ValuedPosition::CostBasis>},
    {"Price", Put<&ValuedPosition::Price>},
    {"PriceDate", Put<&ValuedPosition::PriceDate>},
    {"MarketValue", Put<&ValuedPosition::MarketValue>},
    {"UnrealizedGain", Put<&ValuedPosition::UnrealizedGain>},
    {"UnrealizedGainPercent", Put<&ValuedPosition::UnrealizedGainPercent>},
    {"RealizedGain", Put<&ValuedPosition::RealizedGain>},
    {"Dividends", Put<&ValuedPosition::Dividends>},
    {"Fees", Put<&ValuedPosition::Fees>},
    {"Rate", Put<&ValuedPosition::Rate>},
    {"CostBasisBase", Put<&ValuedPosition::CostBasisBase>},
    {"MarketValueBase", Put<&ValuedPosition::MarketValueBase>},
    {"UnrealizedGainBase", Put<&ValuedPosition::UnrealizedGainBase>},
    {"RealizedGainBase", Put<&ValuedPosition::RealizedGainBase>},
    {"DividendsBase", Put<&ValuedPosition::DividendsBase>},
    {"Weight", Put<&ValuedPosition::Weight>},
};

using domain::RealizedSale;

constexpr Member<RealizedSale> kSaleMembers[] = {
    {"Symbol", Put<&RealizedSale::Symbol>},
    {"CurrencyCode", Put<&RealizedSale::CurrencyCode>},
    {"Date", Put<&RealizedSale::Date>},
    {"Shares", Put<&RealizedSale::Shares>},
    {"Proceeds", Put<&RealizedSale::Proceeds>},
    {"Cost", Put<&RealizedSale::Cost>},
    {"Fees", Put<&RealizedSale::Fees>},
    {"Gain", Put<&RealizedSale::Gain>},
    {"GainBase", Put<&RealizedSale::GainBase>},
    {"HoldingDays", Put<&RealizedSale::HoldingDays>},
};

using domain::returns::SeriesPoint;

// The keys are capitalised though the fields are not: the text in the table decides the spelling,
// so renaming a field leaves the reply as it is.
constexpr Member<SeriesPoint> kSeriesPointMembers[] = {
    {"Date", Put<&SeriesPoint::date>},
    {"Value", Put<&SeriesPoint::value>},
    {"NetInvested", Put<&SeriesPoint::netInvested>},
};

using domain::BenchmarkPoint;
using domain::BenchmarkReport;

constexpr Member<BenchmarkPoint> kBenchmarkPointMembers[] = {
    {"Date", Put<&BenchmarkPoint::date>},
    {"Index", Put<&BenchmarkPoint::index>},
    {"PortfolioIndex", Put<&BenchmarkPoint::portfolioIndex>},
};

// Series goes through WriteRecords to the BenchmarkPoint overload. Only prices can be reported
// missing here: the rates argument is an empty list, so "Rates" is present as null and the object
// keeps the shape it has in a valuation.
constexpr Member<BenchmarkReport> kBenchmarkMembers[] = {
    {"Symbol", Put<&BenchmarkReport::Symbol>},
    {"ReturnPercent", Put<&BenchmarkReport::ReturnPercent>},
    {"Series", [](Writer& w, const BenchmarkReport& b) { WriteRecords(w, b.Series); }},
    {"Missing", [](Writer& w, const BenchmarkReport& b) { WriteMissing(w, b.MissingPrices, {}); }},
};

using service::ImportError;
using service::ImportWarning;

constexpr Member<ImportError> kImportErrorMembers[] = {
    {"Row", Put<&ImportError::Row>},
    {"Column", Put<&ImportError::Column>},
    {"Message", Put<&ImportError::Message>},
};

constexpr Member<ImportWarning> kImportWarningMembers[] = {
    {"Row", Put<&ImportWarning::Row>},
    {"Message", Put<&ImportWarning::Message>},
};

}  // namespace

// Stands between two unnamed namespaces because records.h declares it for other callers; inside
// one it would be a different function, local to this file. Both keys are written even when
// nothing is missing, giving {"Prices":null,"Rates":null}.
void WriteMissing(Writer& w, const std::vector<std::string>& prices, const std::vector<std::string>& rates) {
  w.BeginObject();
  w.Key("Prices");
  json::WriteValue(w, prices);
  w.Key("Rates");
  json::WriteValue(w, rates);
  w.EndObject();
}

namespace {

using domain::Valuation;
using domain::ValuationTotals;

constexpr Member<ValuationTotals> kTotalsMembers[] = {
    {"CostBasis", Put<&ValuationTotals::CostBasis>},
    {"MarketValue", Put<&ValuationTotals::MarketValue>},
    {"UnrealizedGain", Put<&ValuationTotals::UnrealizedGain>},
    {"RealizedGain", Put<&ValuationTotals::RealizedGain>},
    {"Dividends", Put<&ValuationTotals::Dividends>},
    {"Fees", Put<&ValuationTotals::Fees>},
    {"TotalReturn", Put<&ValuationTotals::TotalReturn>},
    {"Cash", Put<&ValuationTotals::Cash>},
    {"Interest", Put<&ValuationTotals::Interest>},
    {"AccountCosts", Put<&ValuationTotals::AccountCosts>},
    {"NetWorth", Put<&ValuationTotals::NetWorth>},
};

using domain::AccountValue;

constexpr Member<AccountValue> kAccountValueMembers[] = {
    {"Name", Put<&AccountValue::Name>},
    {"CurrencyCode", Put<&AccountValue::CurrencyCode>},
    {"Cash", [](Writer& w, const AccountValue& a) {
       // An account that does not track its cash has no balance.
       if (!a.TracksCash) return w.Null();
       // An account that tracks its cash but has no entries gives {}, which a client can tell from
       // the null above. Two balances read {"EUR":12.5,"USD":3}.
       w.BeginObject();  // std::map: codes in byte order
       for (const auto& [code, amount] : a.Cash) {
         w.Key(code);
         w.Number(amount);
       }
       w.EndObject();
     }},
    {"CashBase", Put<&AccountValue::CashBase>},
    {"MarketValueBase", Put<&AccountValue::MarketValueBase>},
    {"NetWorthBase", Put<&AccountValue::NetWorthBase>},
};

// Method is written by its name, through CostMethodName. Totals is a single object whose table is
// named directly, as ValuationTotals has no WriteRecord overload; Positions and Accounts are lists
// that become null when empty.
constexpr Member<Valuation> kValuationMembers[] = {
    {"BaseCurrency", Put<&Valuation::BaseCurrency>},
    {"Method", [](Writer& w, const Valuation& v) { w.String(service::CostMethodName(v.Method)); }},
    {"Date", Put<&Valuation::Date>},
    {"Positions", [](Writer& w, const Valuation& v) { WriteRecords(w, v.Positions); }},
    {"Totals", [](Writer& w, const Valuation& v) { json::WriteObject(w, v.Totals, kTotalsMembers); }},
    {"Accounts", [](Writer& w, const Valuation& v) { WriteRecords(w, v.Accounts); }},
    {"Missing", [](Writer& w, const Valuation& v) { WriteMissing(w, v.MissingPrices, v.MissingRates); }},
};

using domain::PerformanceReport;
using domain::returns::Performance;

// PutIn lifts the percentages out of Figures to the top level, three of them before Series and two
// after Missing. The last two entries depend on the report and may write nothing.
constexpr Member<PerformanceReport> kPerformanceMembers[] = {
    {"BaseCurrency", Put<&PerformanceReport::BaseCurrency>},
    {"From", Put<&PerformanceReport::From>},
    {"To", Put<&PerformanceReport::To>},
    {"SimpleReturnPercent", PutIn<&PerformanceReport::Figures, &Performance::simplePercent>},
    {"TimeWeightedReturnPercent", PutIn<&PerformanceReport::Figures, &Performance::timeWeightedPercent>},
    {"MoneyWeightedReturnPercent", PutIn<&PerformanceReport::Figures, &Performance::moneyWeightedPercent>},
    {"Series", [](Writer& w, const PerformanceReport& r) { WriteRecords(w, r.Figures.series); }},
    {"Missing", [](Writer& w, const PerformanceReport& r) { WriteMissing(w, r.MissingPrices, r.MissingRates); }},
    // Added after the first keys, whose bytes stay as they were.
    {"TimeWeightedReturnAnnualPercent", PutIn<&PerformanceReport::Figures, &Performance::timeWeightedAnnualPercent>},
    {"MoneyWeightedReturnPeriodPercent", PutIn<&PerformanceReport::Figures, &Performance::moneyWeightedPeriodPercent>},
    {"", [](Writer& w, const PerformanceReport& r) {
       // With no such names the key is absent, not null, so an ordinary reply does not show it. An
       // entry with an empty key has to write its own Key before the value, as below.
       if (r.NotFinite.empty()) return;
       w.Key("NotFinite");
       json::WriteValue(w, r.NotFinite);
     }},
    // Only a reply that was asked for a benchmark has it.
    {"", [](Writer& w, const PerformanceReport& r) {
       // The check also guards the dereference below. WriteRecord is declared in records.h and
       // defined further down, so a benchmark inside a report has the same form as one written
       // alone.
       if (!r.Benchmark) return;
       w.Key("Benchmark");
       WriteRecord(w, *r.Benchmark);
     }},
};

using service::ImportReport;

// The first four keys are always there. The entries after them add keys only when there is
// something to tell, so the set of keys varies from report to report.
constexpr Member<ImportReport> kImportReportMembers[] = {
    {"Rows", Put<&ImportReport::Rows>},
    {"Imported", Put<&ImportReport::Imported>},
    {"Errors", [](Writer& w, const ImportReport& r) { WriteRecords(w, r.Errors); }},
    {"Warnings", [](Writer& w, const ImportReport& r) { WriteRecords(w, r.Warnings); }},
    // Only a cut report names what it left out.
    {"", [](Writer& w, const ImportReport& r) {
       // The two counts are judged apart: with MoreErrors 0 and MoreWarnings 7, only
       // "MoreWarnings":7 is added.
       if (r.MoreErrors > 0) {
         w.Key("MoreErrors");
         w.Int(r.MoreErrors);
       }
       if (r.MoreWarnings > 0) {
         w.Key("MoreWarnings");
         w.Int(r.MoreWarnings);
       }
     }},
    // What only the trade import tells, which always sums itself up: the
    // rows it skips, what it would store, and where each field was read.
    {"", [](Writer& w, const ImportReport& r) {
       // Summary serves as the mark of such a report: when it is empty, none of the keys below is
       // written, even if Skipped or Columns holds something. An import that wants them shown must
       // set Summary.
       if (r.Summary.empty()) return;
       w.Key("Skipped");
       WriteRecords(w, r.Skipped);
       if (r.MoreSkipped > 0) {
         w.Key("MoreSkipped");
         w.Int(r.MoreSkipped);
       }
       w.Key("ToImport");
       w.Int(r.ToImport);
       w.Key("Summary");
       w.String(r.Summary);
       w.Key("Columns");
       // Sorts a copy because the report is const. The order of the keys then depends on the
       // contents alone and not on the order in which the columns were added.
       auto columns = r.Columns;
       std::sort(columns.begin(), columns.end());
       w.BeginObject();
       for (const auto& [field, header] : columns) {
         w.Key(field);
         w.String(header);
       }
       w.EndObject();
     }},
};

using model::CompanyDetails;

// QuoteSymbol falls back to Symbol only in the output; the record keeps its empty field. A reader
// of the reply therefore cannot tell an unset quote symbol from one equal to the symbol.
constexpr Member<CompanyDetails> kCompanyDetailsMembers[] = {
    {"Symbol", Put<&CompanyDetails::Symbol>},
    {"Name", Put<&CompanyDetails::Name>},
    {"QuoteSymbol",
     [](Writer& w, const CompanyDetails& d) { w.String(d.QuoteSymbol.empty() ? d.Symbol : d.QuoteSymbol); }},
    {"Sector", Put<&CompanyDetails::Sector>},
    {"Country", Put<&CompanyDetails::Country>},
    {"AssetClass", Put<&CompanyDetails::AssetClass>},
};

using service::FeedStatus;
using service::FeedSymbolStatus;

// FeedSymbolStatus has two tables: this one for the lines of Symbols, the next for the single
// Rates line, which drops Symbol and renames the date. A new field may have to go into both.
constexpr Member<FeedSymbolStatus> kFeedSymbolMembers[] = {
    {"Symbol", Put<&FeedSymbolStatus::Symbol>},
    {"LastPriceDate", Put<&FeedSymbolStatus::LastPriceDate>},
    {"Result", Put<&FeedSymbolStatus::Result>},
};

// The rates' line names its date for what it is.
constexpr Member<FeedSymbolStatus> kFeedRatesMembers[] = {
    {"LastRateDate", Put<&FeedSymbolStatus::LastPriceDate>},
    {"Result", Put<&FeedSymbolStatus::Result>},
};

constexpr Member<FeedStatus> kFeedStatusMembers[] = {
    {"LastRun", Put<&FeedStatus::LastRun>},
    {"NextRun", Put<&FeedStatus::NextRun>},
    {"Symbols", [](Writer& w, const FeedStatus& s) { WriteRecords(w, s.Symbols); }},
    {"Rates", [](Writer& w, const FeedStatus& s) {
       // Without a rates line the key stays, with null. The table is named outright below because
       // WriteRecord would pick kFeedSymbolMembers and write "Symbol" and "LastPriceDate".
       if (!s.Rates) return w.Null();
       json::WriteObject(w, *s.Rates, kFeedRatesMembers);
     }},
    {"Errors", Put<&FeedStatus::Errors>},
    {"Enabled", [](Writer& w, const FeedStatus& s) { w.Bool(s.Enabled); }},
    {"Running", [](Writer& w, const FeedStatus& s) { w.Bool(s.Running); }},
};

}  // namespace

// Each overload ties a type to its table. The WriteRecords template passes arguments whose types
// live in other namespaces, so lookup by argument does not search api: a new overload has to be
// declared in records.h above the templates, or lists of its type will not compile.
void WriteRecord(Writer& w, const model::Trade& t) { json::WriteObject(w, t, kTradeMembers); }
void WriteRecord(Writer& w, const model::Position& p) { json::WriteObject(w, p, kPositionMembers); }
void WriteRecord(Writer& w, const model::Company& c) { json::WriteObject(w, c, kCompanyMembers); }
void WriteRecord(Writer& w, const model::Currency& c) { json::WriteObject(w, c, kCurrencyMembers); }
void WriteRecord(Writer& w, const model::StoredPrice& p) { json::WriteObject(w, p, kPriceMembers); }
void WriteRecord(Writer& w, const model::ExchangeRate& r) { json::WriteObject(w, r, kRateMembers); }
void WriteRecord(Writer& w, const model::Dividend& d) { json::WriteObject(w, d, kDividendMembers); }
// Has a name of its own since model::Trade already has a WriteRecord with the shorter table. A
// list of these needs the EncodeList that takes a writing function; the other one would leave out
// ID and Fee without an error.
void WriteTradeRecord(Writer& w, const model::Trade& t) { json::WriteObject(w, t, kTradeRecordMembers); }
void WriteRecord(Writer& w, const DividendRecord& r) { json::WriteObject(w, r, kDividendRecordMembers); }
void WriteRecord(Writer& w, const AccountValue& a) { json::WriteObject(w, a, kAccountValueMembers); }
void WriteRecord(Writer& w, const ValuedPosition& p) { json::WriteObject(w, p, kValuedPositionMembers); }
void WriteRecord(Writer& w, const RealizedSale& s) { json::WriteObject(w, s, kSaleMembers); }
void WriteRecord(Writer& w, const SeriesPoint& p) { json::WriteObject(w, p, kSeriesPointMembers); }
void WriteRecord(Writer& w, const BenchmarkPoint& p) { json::WriteObject(w, p, kBenchmarkPointMembers); }
void WriteRecord(Writer& w, const BenchmarkReport& b) { json::WriteObject(w, b, kBenchmarkMembers); }
void WriteRecord(Writer& w, const ImportError& e) { json::WriteObject(w, e, kImportErrorMembers); }
void WriteRecord(Writer& w, const ImportWarning& x) { json::WriteObject(w, x, kImportWarningMembers); }

void WriteRecord(Writer& w, const Valuation& v) { json::WriteObject(w, v, kValuationMembers); }
void WriteRecord(Writer& w, const PerformanceReport& r) { json::WriteObject(w, r, kPerformanceMembers); }
void WriteRecord(Writer& w, const ImportReport& r) { json::WriteObject(w, r, kImportReportMembers); }
void WriteRecord(Writer& w, const model::Split& s) { json::WriteObject(w, s, kSplitMembers); }

void WriteRecord(Writer& w, const CompanyDetails& d) { json::WriteObject(w, d, kCompanyDetailsMembers); }
void WriteRecord(Writer& w, const FeedSymbolStatus& s) { json::WriteObject(w, s, kFeedSymbolMembers); }
void WriteRecord(Writer& w, const FeedStatus& s) { json::WriteObject(w, s, kFeedStatusMembers); }

}  // namespace api
