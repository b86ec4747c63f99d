// The embedded pages, stylesheets and scripts and their handlers.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/message.h"

namespace website {

// Fills the owner's name and address into the pages, once, before serving.
// Until then the pages carry "Portfolio Owner" and "owner@example.com".
void FillOwner(std::string_view fullName, std::string_view email);

// The page text as served (after FillOwner).
std::string_view indexHTML();
std::string_view loginxHTML();
std::string_view adminHTML();
std::string_view styleCSSmain();
std::string_view styleCSSlogin();
std::string_view styleCSSadmin();

platform::http::Handler Getsite();
platform::http::Handler GetAdminLogin();
platform::http::Handler GetAdmin();
platform::http::Handler GetstylesheetMain();
platform::http::Handler GetstylesheetLogin();
platform::http::Handler GetstylesheetAdmin();

// The dashboard's script, "dashboard.js".
platform::http::Handler GetScriptDashboard();
// The console's scripts, "/admin/scripts/{name}": every asset named
// "admin*.js", by its file name; any other name is 404 "script not found".
platform::http::Handler GetAdminScript();

}  // namespace website
