// Failures as values: every fallible operation returns Result<T> or Status.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace platform {

// A failure carries one readable text. Callers pass it on unchanged or behind
// a short lower-case prefix naming the failed step ("upsert period: ...").
struct Error {
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace platform
