#!/usr/bin/env bash
# Builds the server and its tests with AddressSanitizer and UBSan in a build
# directory of their own and runs the unit and end-to-end tests there
# through CTest. Fails on a failed test and on any sanitizer report, also
# one from a server process that no test was watching when it died.
#   scripts/test-sanitized.sh [BUILD_DIR [JOBS]]
set -euo pipefail

dir=${1:-build-asan}
jobs=${2:-$(nproc)}

# GCC's maybe-uninitialized warnings are unreliable under -fsanitize and
# fire only inside the standard library and Boost here.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTFOLIO_SANITIZE=ON \
  -DPORTFOLIO_BROWSER_TESTS=OFF -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized >/dev/null
cmake --build "$dir" -j "$jobs"

logs=$(cd "$dir" && pwd)/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan"

status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=$?
if compgen -G "$logs/*" >/dev/null; then
  cat "$logs"/* >&2
  echo "sanitizer reports above, from $logs" >&2
  status=1
fi
exit $status
