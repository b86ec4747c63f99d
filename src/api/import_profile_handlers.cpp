/*
 * Saves, lists and removes import profiles. Saving takes the JSON body apart member by member,
 * refusing a wrong type with the member's name, and calls the service only when all parts are
 * read. Listing goes the other way and turns the stored JSON texts back into values. Removal is
 * left to the shared delete handler.
 */
#include "api/import_profile_handlers.h"

#include <string>
#include <vector>

#include "api/delete_handler.h"
#include "api/handler.h"
#include "api/query.h"
#include "api/reply.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "service/import_profiles.h"

namespace api {
namespace {

using json::Value;

// Treats an absent key and an explicit null alike, so {"name":null} counts as no name. The pointer
// returned points into `map` and is valid only as long as the map is.
const Value* member(const Value::Map& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end() || std::holds_alternative<std::nullptr_t>(it->second.Get())) return nullptr;
  return &it->second;
}

}  // namespace

Handler AddImportProfileHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto tree = json::ReadTree(r.body);
    // `body` and the pointers taken from it below point into `tree`, which must outlive them.
    // Valid JSON that is not an object, such as [1], leaves `body` null and gets the same 400 as
    // broken text.
    const auto* body = tree ? std::get_if<Value::Map>(&tree->Get()) : nullptr;
    if (body == nullptr) return platform::http::Error(w, "invalid json", 400);
    std::string name;
    if (const Value* v = member(*body, "name")) {
      const auto* text = std::get_if<std::string>(&v->Get());
      if (text == nullptr) return Fail(w, platform::Invalid("name must be a text", "name").error());
      name = *text;
    }
    const Value* mappingValue = member(*body, "mapping");
    if (mappingValue == nullptr) return Fail(w, platform::Invalid("mapping is required", "mapping").error());
    // ReadImportMapping takes JSON text, so the parsed member is encoded again before it is
    // checked.
    auto mappingText = json::Encode(*mappingValue);
    if (!mappingText) return Fail(w, platform::Invalid("mapping cannot be read", "mapping").error());
    auto mapping = service::ReadImportMapping(*mappingText);
    if (!mapping) return Fail(w, mapping.error());
    // Stays empty both when "header" is left out and when it is an empty list. One cell that is
    // not a text refuses the whole request, as in ["Date", 5].
    std::vector<std::string> header;
    if (const Value* v = member(*body, "header")) {
      const auto* list = std::get_if<Value::List>(&v->Get());
      if (list == nullptr) return Fail(w, platform::Invalid("header must be a list of column names", "header").error());
      for (const auto& cell : *list) {
        const auto* text = std::get_if<std::string>(&cell.Get());
        if (text == nullptr) return Fail(w, platform::Invalid("header must be a list of column names", "header").error());
        header.push_back(*text);
      }
    }
    auto id = service::SaveImportProfile(*svc, std::move(name), *mapping, header);
    if (!id) return Fail(w, id.error());
    (void)platform::http::WriteJSON(w, 201, Value::Map{{"id", *id}});
  };
}

Handler ImportProfilesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto profiles = service::ImportProfiles(*svc);
    if (!profiles) return Fail(w, profiles.error());
    Value::List out;
    for (const auto& p : *profiles) {
      // Header and mapping are held as JSON text. Parsing them nests them in the reply as values,
      // not as quoted strings, and a text that cannot be parsed becomes a default Value without
      // failing the list.
      auto header = json::ReadTree(p.Header);
      auto mapping = json::ReadTree(p.Mapping);
      out.emplace_back(Value::Map{{"ID", p.ID},
                                  {"Name", p.Name},
                                  {"Header", header ? *header : Value()},
                                  {"Mapping", mapping ? *mapping : Value()}});
    }
    (void)platform::http::WriteJSON(w, 200, Value(std::move(out)));
  };
}

Handler DeleteImportProfileHandler(std::shared_ptr<service::Service> svc) {
  // In /import/profiles/7 the id is segment 2, counted from zero; the default of 1 would point at
  // "profiles".
  return DeleteByIdHandler(std::move(svc), "profile", service::DeleteImportProfile, 2);
}

}  // namespace api
