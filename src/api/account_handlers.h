// The account routes: add, list, change, remove.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

platform::http::Handler AddAccountHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler GetAccountListHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler UpdateAccountHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler DeleteAccountHandler(std::shared_ptr<service::Service> svc);
// GET /account/records: {"Trades":[{"ID","Account"}],"Dividends":[…]}, the
// account of every trade and dividend, each list by id.
platform::http::Handler AccountRecordsHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
