/*
 * Wraps a removal function of the service as a route handler, checking the id first so that a bad
 * path never reaches the service. The type of `remove` picks the overload: a plain status gets the
 * fixed success reply, a bool result the position update.
 */
#include "api/delete_handler.h"

#include <utility>

#include "api/handler.h"
#include "api/query.h"
#include "api/reply.h"

namespace api {

Handler DeleteByIdHandler(std::shared_ptr<service::Service> svc, std::string what,
                          platform::Status (*remove)(service::Service&, int64_t), size_t segment) {
  return [svc = std::move(svc), what = std::move(what), remove, segment](const Request& r, Response& w) {
    const auto id = ReadId(r, what, segment);
    if (!id) return Fail(w, id.error());
    if (auto done = remove(*svc, *id); !done) return Fail(w, done.error());
    WriteSuccess(w);
  };
}

Handler DeleteByIdHandler(std::shared_ptr<service::Service> svc, std::string what,
                          platform::Result<bool> (*remove)(service::Service&, int64_t)) {
  return [svc = std::move(svc), what = std::move(what), remove](const Request& r, Response& w) {
    const auto id = ReadId(r, what);
    if (!id) return Fail(w, id.error());
    auto rebuilt = remove(*svc, *id);
    // This tests whether the removal failed, not the bool it carries: a removal that rebuilt
    // nothing is still answered as a success.
    if (!rebuilt) return Fail(w, rebuilt.error());
    WritePositionUpdate(w, *rebuilt);
  };
}

}  // namespace api
