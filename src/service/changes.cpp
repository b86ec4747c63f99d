#include "database/change_watch.h"
#include "database/pool.h"
#include "service/service.h"

namespace service {

Result<uint64_t> Service::DataGeneration() const {
  std::call_once(changesOnce_, [this] { changes_ = std::make_shared<database::ChangeWatch>(db_->Path()); });
  return changes_->Generation();
}

}  // namespace service
