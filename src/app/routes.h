// The route table.
#pragma once

#include <memory>

#include "database/pool.h"
#include "platform/http/router.h"

namespace app {

// Creates the shared service over `db` and registers every route in order.
void RegisterRoutes(platform::http::Router& router, std::shared_ptr<database::DB> db);

}  // namespace app
