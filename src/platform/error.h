// Failures as values: every fallible operation returns Result<T> or Status.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// What went wrong, as far as a caller deciding how to answer cares.
enum class ErrorKind {
  Internal,      // a store or the system failed; nothing the caller sent is at fault
  InvalidInput,  // the input breaks a rule (a reference to nothing included)
  NotFound,      // the thing asked for does not exist
  Conflict,      // the input clashes with what is stored
  Unavailable,   // a resource is busy or exhausted for now
};

// A failure carries one readable text. Callers pass it on unchanged or behind
// a short lower-case prefix naming the failed step ("upsert period: ...").
// The kind and the input field at fault travel beside the text, so that no
// caller has to read them back out of it.
struct Error {
  Error() = default;
  Error(std::string text, ErrorKind kind = ErrorKind::Internal, std::string field = {})
      : text(std::move(text)), kind(kind), field(std::move(field)) {}

  std::string text;
  ErrorKind kind = ErrorKind::Internal;
  std::string field;  // the request or file field at fault; empty when none is
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error{std::move(text)});
}

inline std::unexpected<Error> Fail(ErrorKind kind, std::string text, std::string field = {}) {
  return std::unexpected<Error>(Error{std::move(text), kind, std::move(field)});
}

// Input that breaks a rule; `field` names the field at fault when one is.
inline std::unexpected<Error> Invalid(std::string text, std::string field = {}) {
  return Fail(ErrorKind::InvalidInput, std::move(text), std::move(field));
}

// The one spelling of a missing thing: "<what> not found", where `what`
// names it as the caller asked for it, such as "trade 7" or
// "currency with code \"EUR\"".
inline std::string NotFoundText(std::string_view what) { return std::string(what) + " not found"; }

// The thing asked for does not exist.
inline std::unexpected<Error> NotFound(std::string_view what) {
  return Fail(ErrorKind::NotFound, NotFoundText(what));
}

// The input refers to a thing that does not exist: bad input, not a
// missing resource.
inline std::unexpected<Error> UnknownReference(std::string_view what, std::string field = {}) {
  return Invalid(NotFoundText(what), std::move(field));
}

// The same failure behind a prefix naming the failed step, kind and field kept.
inline Error Prefixed(std::string_view prefix, Error e) {
  e.text.insert(0, prefix);
  return e;
}

}  // namespace platform
