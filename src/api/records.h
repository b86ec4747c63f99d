// The JSON form of the listed records: objects whose keys are the field
// names, in field order, every field always present.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/company.h"
#include "model/currency.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/error.h"
#include "platform/json/writer.h"
#include "service/trades.h"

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

// The records as a JSON array (null when there are none) plus one line
// feed, or the first encoding failure. `bytesEach` is a size guess that
// spares the output most of its regrowth.
// `write` writes one record (WriteRecord unless given).
template <class T, class Write>
platform::Result<std::string> EncodeList(const std::vector<T>& items, size_t bytesEach, Write&& write) {
  platform::json::Writer out;
  if (items.empty()) {
    out.Null();
  } else {
    out.Reserve(items.size() * bytesEach + 2);
    out.BeginArray();
    for (const T& item : items) {
      write(out, item);
      if (out.Failed()) break;
    }
    out.EndArray();
  }
  return std::move(out).Finish();
}

template <class T>
platform::Result<std::string> EncodeList(const std::vector<T>& items, size_t bytesEach = 128) {
  return EncodeList(items, bytesEach, [](platform::json::Writer& w, const T& item) { WriteRecord(w, item); });
}

// "key": the records as an array, or null when there are none.
template <class T>
void WriteRecordList(platform::json::Writer& w, std::string_view key, const std::vector<T>& items) {
  w.Key(key);
  if (items.empty()) return w.Null();
  w.BeginArray();
  for (const T& item : items) WriteRecord(w, item);
  w.EndArray();
}

}  // namespace api
