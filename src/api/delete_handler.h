// The routes that remove one stored record by the id in their path: the id
// (404 when the path holds none), the removal, the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// Removes the `what` whose id is the path's segment `segment` (counted as
// ReadId counts) by `remove`, and answers {"success":true}.
platform::http::Handler DeleteByIdHandler(std::shared_ptr<service::Service> svc, std::string what,
                                          platform::Status (*remove)(service::Service&, int64_t),
                                          size_t segment = 1);
// The same for a record whose removal may rebuild the positions: answers
// with WritePositionUpdate (api/reply.h).
platform::http::Handler DeleteByIdHandler(std::shared_ptr<service::Service> svc, std::string what,
                                          platform::Result<bool> (*remove)(service::Service&, int64_t));

}  // namespace api
