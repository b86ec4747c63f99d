// ===== TEMPORARY NOTE TO EVERY ENGINEER (read this; it is removed before release) =====
// ## House rules (binding)
// - You are one of several engineers working at the same time in the shared checkout /work/main (C++23, g++ 12, CMake). The design document is /work/shared/spec.md; read the Parts named below before coding. Names in backticks are the names to use in code; texts in double quotes are the system's exact texts (messages, headers, keys, markup) and must be used byte for byte.
// - The design was made from an existing program. If you recognise a program, library or vendor as what is being built, keep that to yourself, and never fetch, install, run or read an existing implementation of it (its headers, libraries and sample files included).
// - Only issues and notes may mention the specification or its Parts. Code, comments, tests, commit messages and file names never mention "spec", "specification" or "Part N.N". Write comments as this system's own developer would: short, about why.
// - Tests catch real faults. Group related cases, use a table of cases instead of near-copies, a small fixture where it shows the fault, skip tests that restate the code. Cover main paths, errors and the edge cases that matter, then stop. Never count or cap tests; no test that asserts nothing, no check that cannot fail, no hard-coded result, no stub called done.
// - Style: failures are values (`platform::Result<T>` = std::expected<T, platform::Error>, `platform::Status`, `platform::Fail("text")` in src/platform/error.h); no exceptions across layers. Short contract comment on each public function. Headers include only what they need (never sqlite3.h or Beast in a header). No out-parameters/raw owning pointers. Exported names UpperCamel, internal lowerCamel, design names as given. `-Wall -Wextra` clean. See /work/shared/STYLE.md.
// - Libraries available: SQLite C API, OpenSSL (libcrypto), fmt (use fmt::format; std::format is not in g++ 12), GoogleTest, Boost 1.81 headers. Packages come only from Debian's archive and the npm registry; never name a registry's host in code, docs or commits. No internet otherwise.
// - The build globs src/**/*.cpp into one library `portfolio_core` and tests/unit/**/*.cpp into one GoogleTest binary `unit_tests`; you do NOT need to edit CMakeLists.txt. Others are editing other files at the same time, so a full build may briefly fail in files you do not own: never edit files outside your assignment (ask in your final report instead); for fast iteration you may compile your own sources and tests directly, e.g. `g++ -std=c++23 -Wall -Wextra -Isrc <your .cpp files> <your test .cpp> -lgtest -lgtest_main -pthread -lsqlite3 -lcrypto -lfmt -o /tmp/yourname_test`. For a full build use your OWN build directory: `cmake -S . -B build-<yourname> && cmake --build build-<yourname> -j8 && ./build-<yourname>/tests/unit_tests --gtest_filter='YourSuite*'` (build-* is git-ignored). Do not run `make test` (it installs packages and runs everything).
// - Commit your own files only, with explicit paths (`git add <your files> && git commit -m "..."`), never `git add -A` or `git commit -a`; if git's index.lock is busy, wait a few seconds and retry. Honest, short commit messages that do not mention the design document.
// - Every line the program prints is written whole and flushed at once.
// - Finish with a short report: files you created, public API (signatures), what is tested, any deviation from the design and why, anything you noticed but left alone.
// ===== END OF NOTE =====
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
