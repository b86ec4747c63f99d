/*
 * Saves, lists, removes and looks up import mappings by way of the database, keeping each mapping
 * as JSON text. Saving checks the name before anything is written, and looking up one mapping goes
 * through the full list and parses the text of the match.
 */
#include "service/import_profiles.h"

#include <fmt/format.h>

#include "platform/ascii.h"
#include "platform/json/writer.h"

namespace service {
namespace {

constexpr size_t kMaxProfileName = 100;

}  // namespace

Result<int64_t> SaveImportProfile(Service& svc, std::string name, const ImportMapping& mapping,
                                  const std::vector<std::string>& header) {
  // Trimmed before both checks, so a name of blanks counts as empty and the trimmed form is the
  // one stored.
  name = std::string(platform::ascii::TrimBlanks(name));
  if (name.empty()) return platform::Invalid("name is required", "name");
  if (name.size() > kMaxProfileName) {
    return platform::Invalid(fmt::format("name is longer than {} characters", kMaxProfileName), "name");
  }
  platform::json::Value::List cells;
  for (const auto& h : header) cells.emplace_back(h);
  auto headerText = platform::json::Encode(platform::json::Value(std::move(cells)));
  if (!headerText) return platform::Invalid("header cannot be encoded", "header");
  headerText->pop_back();  // the line feed
  auto id = database::InsertImportProfile(svc.DB(), {0, name, *headerText, ImportMappingJson(mapping)});
  // A conflict keeps its own kind, so the caller can tell it from a database failure; other errors
  // are wrapped.
  if (!id && id.error().kind != platform::ErrorKind::Conflict) {
    return platform::Fail("failed to store the profile: " + id.error().text);
  }
  return id;
}

Result<std::vector<database::ImportProfile>> ImportProfiles(Service& svc) {
  auto list = database::GetImportProfiles(svc.DB());
  if (!list) return platform::Fail("failed to read the profiles: " + list.error().text);
  return list;
}

Status DeleteImportProfile(Service& svc, int64_t id) {
  auto found = database::DeleteImportProfile(svc.DB(), id);
  if (!found) return platform::Fail("failed to remove the profile: " + found.error().text);
  // The outer result tells whether the database call worked, the inner flag whether a profile had
  // this id.
  if (!*found) return platform::NotFound(fmt::format("import profile {}", id));
  return {};
}

Result<ImportMapping> ImportProfileMapping(Service& svc, int64_t id) {
  auto list = ImportProfiles(svc);
  if (!list) return std::unexpected(std::move(list.error()));
  for (const auto& p : *list) {
    if (p.ID == id) return ReadImportMapping(p.Mapping);
  }
  return platform::NotFound(fmt::format("import profile {}", id));
}

}  // namespace service
