/*
 * Small writers that add to a JSON object the caller has already opened. WriteShares writes a bare
 * value, so the caller writes its key first; the others write key and value together.
 */
#include "api/json_fields.h"

namespace api {

void WriteShares(platform::json::Writer& w, const domain::Quantity& shares) {
  if (auto whole = shares.AsWhole()) return w.Int(*whole);
  // The decimal text goes out as it stands, without a detour through double that could round it.
  w.NumberText(shares.Text());
}

void WriteOptionalNumber(platform::json::Writer& w, std::string_view key, const std::optional<double>& v) {
  w.Key(key);
  if (v) {
    w.Number(*v);
  } else {
    w.Null();
  }
}

void WriteOptionalTime(platform::json::Writer& w, std::string_view key,
                       const std::optional<platform::timetext::Time>& v) {
  w.Key(key);
  if (v) {
    w.Time(*v);
  } else {
    w.Null();
  }
}

void WriteTextList(platform::json::Writer& w, std::string_view key, const std::vector<std::string>& list) {
  w.Key(key);
  if (list.empty()) return w.Null();
  w.BeginArray();
  for (const std::string& s : list) w.String(s);
  w.EndArray();
}

void WriteMissing(platform::json::Writer& w, const std::vector<std::string>& prices,
                  const std::vector<std::string>& rates) {
  // The block is written even when nothing is missing, as {"Prices":null,"Rates":null}.
  w.Key("Missing");
  w.BeginObject();
  WriteTextList(w, "Prices", prices);
  WriteTextList(w, "Rates", rates);
  w.EndObject();
}

}  // namespace api
