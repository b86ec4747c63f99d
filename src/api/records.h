// The JSON form of the listed records: objects whose keys are the field
// names, in field order, every field always present (an unknown figure as
// null), each written from one table of its members (records.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/company.h"
#include "model/company_details.h"
#include "model/currency.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "domain/performance.h"
#include "domain/quantity.h"
#include "domain/returns.h"
#include "domain/valuation.h"
#include "service/market_feed.h"
#include "service/trade_import.h"
#include "service/trades.h"

namespace domain {
// A share count: an integer when whole (as every count was written before
// fractions), else its shortest decimal ("2.5", "0.33333333"). Found by the
// member tables through the quantity's namespace.
void WriteValue(platform::json::Writer& w, const Quantity& shares);
}  // namespace domain

namespace api {

void WriteRecord(platform::json::Writer& w, const model::Trade& t);
void WriteRecord(platform::json::Writer& w, const model::Position& p);
void WriteRecord(platform::json::Writer& w, const model::Company& c);
void WriteRecord(platform::json::Writer& w, const model::Currency& c);
void WriteRecord(platform::json::Writer& w, const model::StoredPrice& p);
void WriteRecord(platform::json::Writer& w, const model::ExchangeRate& r);
void WriteRecord(platform::json::Writer& w, const model::Dividend& d);
void WriteRecord(platform::json::Writer& w, const model::Split& s);
// The console's rows: the id first, then the fields (and a trade's fee last).
void WriteTradeRecord(platform::json::Writer& w, const model::Trade& t);
void WriteRecord(platform::json::Writer& w, const database::DividendRecord& r);
// The valuation's positions and sales, the returns' series, the import
// report's rows.
void WriteRecord(platform::json::Writer& w, const domain::AccountValue& a);
void WriteRecord(platform::json::Writer& w, const domain::ValuedPosition& p);
void WriteRecord(platform::json::Writer& w, const domain::RealizedSale& s);
void WriteRecord(platform::json::Writer& w, const domain::returns::SeriesPoint& p);
void WriteRecord(platform::json::Writer& w, const domain::BenchmarkPoint& p);
void WriteRecord(platform::json::Writer& w, const domain::BenchmarkReport& b);
void WriteRecord(platform::json::Writer& w, const service::ImportError& e);
void WriteRecord(platform::json::Writer& w, const service::ImportWarning& x);
// Whole replies: the valuation summary, the returns, the import report.
void WriteRecord(platform::json::Writer& w, const domain::Valuation& v);
void WriteRecord(platform::json::Writer& w, const domain::PerformanceReport& r);
void WriteRecord(platform::json::Writer& w, const service::ImportReport& r);
// A company's details (QuoteSymbol the symbol itself where none is set),
// and the market feed's status.
void WriteRecord(platform::json::Writer& w, const model::CompanyDetails& d);
void WriteRecord(platform::json::Writer& w, const service::FeedSymbolStatus& s);
void WriteRecord(platform::json::Writer& w, const service::FeedStatus& s);

// "key": the value by its type (json::WriteValue), an unknown one as null.
template <class T>
void WriteMember(platform::json::Writer& w, std::string_view key, const T& value) {
  w.Key(key);
  WriteValue(w, value);
}

// "key": the records as a list (null when there are none).
template <class T>
void WriteRecordList(platform::json::Writer& w, std::string_view key, const std::vector<T>& items);

// "Missing":{"Prices":…,"Rates":…}: what a figure needed and did not find.
void WriteMissing(platform::json::Writer& w, const std::vector<std::string>& prices,
                  const std::vector<std::string>& rates);

// The records as a list (null when there are none), as the next value.
template <class T>
void WriteRecords(platform::json::Writer& w, const std::vector<T>& items) {
  platform::json::WriteList(w, items, [](platform::json::Writer& out, const T& item) { WriteRecord(out, item); });
}

template <class T>
void WriteRecordList(platform::json::Writer& w, std::string_view key, const std::vector<T>& items) {
  w.Key(key);
  WriteRecords(w, items);
}

// The records as a whole reply: the list plus one line feed, or the first
// encoding failure. `bytesEach` is a size guess that spares the output most
// of its regrowth.
template <class T>
platform::Result<std::string> EncodeList(const std::vector<T>& items, size_t bytesEach = 128) {
  platform::json::Writer out;
  out.Reserve(items.size() * bytesEach + 2);
  WriteRecords(out, items);
  return std::move(out).Finish();
}
// The same with `write` writing each record.
template <class T, class Write>
platform::Result<std::string> EncodeList(const std::vector<T>& items, size_t bytesEach, Write&& write) {
  platform::json::Writer out;
  out.Reserve(items.size() * bytesEach + 2);
  platform::json::WriteList(out, items, write);
  return std::move(out).Finish();
}

// One record as a whole reply, plus one line feed, or the encoding failure;
// `bytes` as for EncodeList.
template <class T>
platform::Result<std::string> EncodeRecord(const T& record, size_t bytes = 256) {
  platform::json::Writer out;
  out.Reserve(bytes);
  WriteRecord(out, record);
  return std::move(out).Finish();
}

}  // namespace api
