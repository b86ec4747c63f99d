// The saved import mappings: "POST /import/profiles" {"name","mapping",
// "header"} → 201 {"id"}, "GET /import/profiles" and
// "DELETE /import/profiles/{id}".
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

platform::http::Handler AddImportProfileHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler ImportProfilesHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler DeleteImportProfileHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
