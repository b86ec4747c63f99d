/*
 * Adds, lists and deletes stock splits in the database. Both changes ask the service to rebuild
 * the positions once the store has accepted them, since a rebuild that ran earlier would not see
 * the new state. Store failures come back as internal errors.
 */
#include "service/splits.h"

#include <fmt/format.h>

#include <utility>

#include "database/splits.h"

namespace service {
namespace {

Error storeFailure(std::string_view step, const Error& e) {
  return Error(std::string(step) + e.text, platform::ErrorKind::Internal);
}

}  // namespace

Result<int64_t> AddSplit(Service& svc, const model::Split& split) {
  if (auto valid = split.Validate(platform::timetext::Time::Now()); !valid) return std::unexpected(std::move(valid.error()));
  auto id = database::InsertSplit(svc.DB(), split);
  if (!id) return std::unexpected(storeFailure("failed to store split: ", id.error()));
  (void)svc.UpdatePositionByTradeList();
  return id;
}

Result<std::vector<model::Split>> Splits(Service& svc, const std::optional<std::string>& symbol) {
  auto splits = symbol ? database::GetSplits(svc.DB(), *symbol) : database::GetSplits(svc.DB());
  if (!splits) return std::unexpected(storeFailure("failed to fetch splits: ", splits.error()));
  return splits;
}

Result<bool> DeleteSplit(Service& svc, int64_t id) {
  auto found = database::DeleteSplit(svc.DB(), id);
  if (!found) return std::unexpected(storeFailure("failed to delete split: ", found.error()));
  // The store call succeeded but no split had this id; without this exit a rebuild would run for
  // nothing and the caller would not learn of it.
  if (!*found) return platform::NotFound(fmt::format("split {}", id));
  return svc.UpdatePositionByTradeList().has_value();
}

}  // namespace service
