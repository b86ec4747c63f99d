// Internal to the server and the raw-request parser: the one place where a
// Beast request becomes our RawRequest.
#pragma once

#include <boost/beast/http.hpp>

#include "platform/http/target.h"

namespace platform::http {

inline RawRequest ToRawRequest(boost::beast::http::request<boost::beast::http::string_body>&& req) {
  RawRequest raw;
  raw.method = std::string(req.method_string());
  raw.target = std::string(req.target());
  raw.version = req.version();
  for (const auto& field : req) raw.headers.Add(field.name_string(), field.value());
  raw.body = std::move(req.body());
  return raw;
}

}  // namespace platform::http
