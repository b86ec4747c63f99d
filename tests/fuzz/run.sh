#!/usr/bin/env bash
# Builds the fuzzers (clang) and runs each over its committed corpus.
#   tests/fuzz/run.sh BUILD_DIR quick [JOBS]   a fixed number of runs each (make test)
#   tests/fuzz/run.sh BUILD_DIR soak [JOBS]    minutes each (make soak)
# Fails when any fuzzer reports a crash, a leak or a sanitizer finding; the
# input that caused it is kept under BUILD_DIR/fuzz-work/.
set -uo pipefail

build=${1:?build directory}
mode=${2:-quick}
jobs=${3:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
targets=(json dotenv form cleanpath http guard csv market import)

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null || exit 1
cmake --build "$build" -j "$jobs" || exit 1

case "$mode" in
  quick) budget=(-runs="${FUZZ_RUNS:-100000}") ;;
  soak) budget=(-max_total_time="${FUZZ_SECONDS:-120}") ;;
  *) echo "unknown mode $mode (quick or soak)" >&2; exit 2 ;;
esac

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:handle_abort=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  rm -rf "$work" && mkdir -p "$work/new"
  # New inputs go to the scratch directory named first; the committed
  # corpus is only read.
  start=$SECONDS
  "$build/${t}_fuzz" "${budget[@]}" -max_len=8192 -timeout=30 -print_final_stats=0 \
    -artifact_prefix="$work/" "$work/new" "$here/corpus/$t" >"$work/log" 2>&1
  status=$?
  if [ $status -ne 0 ]; then
    failed+=("$t")
    echo "fuzz $t: FAILED (exit $status), log and input in $work" >&2
    tail -n 60 "$work/log" >&2
  else
    echo "fuzz $t: ok, $(grep -o 'Done [0-9]* runs' "$work/log" | tail -n 1 || echo done) in $((SECONDS - start)) s"
  fi
done

echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
