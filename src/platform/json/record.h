// Encoding reply records, described once by a table of their members: the
// writing side of json::Field.
//
//   constexpr json::Member<Currency> kCurrencyMembers[] = {
//       {"ID", json::Put<&Currency::ID>},
//       {"Code", json::Put<&Currency::Code>},
//   };
//   json::WriteObject(w, currency, kCurrencyMembers);
//
// Keys come in table order. A member is written by its type: integers and
// enumerations as integers, doubles as numbers, texts, times; an optional
// number or time that is empty as null; a list of texts as a list. Whatever
// else a member needs (a nested object, a list of records, a figure worked
// out) is a function of its own in the table.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/writer.h"
#include "platform/timetext/time.h"

namespace platform::json {

// The one list rule: a list with no elements is null, else an array of
// `writeItem` for each element, in order.
template <class Items, class WriteItem>
void WriteList(Writer& w, const Items& items, WriteItem&& writeItem) {
  if (std::empty(items)) return w.Null();
  w.BeginArray();
  for (const auto& item : items) {
    writeItem(w, item);
    if (w.Failed()) break;  // the text is discarded anyway
  }
  w.EndArray();
}

// One value by its type.
inline void WriteValue(Writer& w, const std::string& v) { w.String(v); }
inline void WriteValue(Writer& w, double v) { w.Number(v); }
inline void WriteValue(Writer& w, const timetext::Time& v) { w.Time(v); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
void WriteValue(Writer& w, T v) {
  w.Int(static_cast<int64_t>(v));
}
template <class E>
  requires std::is_enum_v<E>
void WriteValue(Writer& w, E v) {
  w.Int(static_cast<int64_t>(v));
}
template <class T>
void WriteValue(Writer& w, const std::optional<T>& v) {
  if (!v) return w.Null();
  WriteValue(w, *v);
}
inline void WriteValue(Writer& w, const std::vector<std::string>& texts) {
  WriteList(w, texts, [](Writer& out, const std::string& s) { out.String(s); });
}

// One key of record type R and how its value is written. A member with an
// empty key writes no key: its function writes members of its own (a
// sub-record's, spliced in with WriteMembers).
template <class R>
struct Member {
  std::string_view key;
  void (*write)(Writer& w, const R& record);
};

namespace detail {
template <class P>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};
template <auto P>
using RecordOf = typename MemberOf<decltype(P)>::Record;
}  // namespace detail

// Writes the member `P` points to, by its type.
template <auto P>
void Put(Writer& w, const detail::RecordOf<P>& record) {
  WriteValue(w, record.*P);
}

// Writes member `P` of the record held in member `Outer`.
template <auto Outer, auto P>
void PutIn(Writer& w, const detail::RecordOf<Outer>& record) {
  WriteValue(w, (record.*Outer).*P);
}

// The record as an object with the table's keys in table order.
template <class R>
void WriteMembers(Writer& w, const R& record, std::span<const Member<std::type_identity_t<R>>> members) {
  for (const Member<R>& m : members) {
    if (!m.key.empty()) w.Key(m.key);
    m.write(w, record);
  }
}
template <class R>
void WriteObject(Writer& w, const R& record, std::span<const Member<std::type_identity_t<R>>> members) {
  w.BeginObject();
  WriteMembers(w, record, members);
  w.EndObject();
}

}  // namespace platform::json
