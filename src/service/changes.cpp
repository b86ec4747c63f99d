/*
 * Numbers the states of the stored data and keeps replies built from the newest state seen. A
 * caller takes the generation before it reads the data; taken afterwards, it could file an old
 * reply under a newer state.
 */
#include <algorithm>

#include "database/change_watch.h"
#include "database/pool.h"
#include "service/service.h"

namespace service {

Result<uint64_t> Service::DataGeneration() const {
  std::call_once(changesOnce_, [this] { changes_ = std::make_shared<database::ChangeWatch>(db_->Path()); });
  return changes_->Generation();
}

std::shared_ptr<const std::string> Service::KeptReply(uint64_t generation, std::string_view key) const {
  std::lock_guard lock(repliesMu_);
  if (generation != repliesGeneration_) return nullptr;
  for (const auto& [k, reply] : replies_) {
    if (k == key) return reply;
  }
  return nullptr;
}

void Service::KeepReply(uint64_t generation, std::string key, std::string reply) const {
  std::lock_guard lock(repliesMu_);
  if (generation < repliesGeneration_) return;  // a newer state is kept already
  if (generation > repliesGeneration_) {
    replies_.clear();
    repliesGeneration_ = generation;
  }
  // Dropping the same key first means replacing a reply in a full list pushes out no other, and
  // the front stays the one kept longest ago.
  std::erase_if(replies_, [&](const auto& kept) { return kept.first == key; });
  if (replies_.size() >= kKeptReplies) replies_.erase(replies_.begin());
  replies_.emplace_back(std::move(key), std::make_shared<const std::string>(std::move(reply)));
}

}  // namespace service
