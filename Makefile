# make run   - install what is missing, build, create .env if absent, start on :8080
# make test  - install what is missing, build, run every test through CTest,
#              again under the sanitizers, then short fuzz runs
# make soak  - long fuzz runs and a long crash-safety loop
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps test-deps build run test bench soak clean

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test
	@cd tests/browser && (npm ci --no-audit --no-fund --loglevel=error >/dev/null || npm install --no-audit --no-fund --loglevel=error >/dev/null)

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/make-env.sh
	exec ./$(BUILD_DIR)/portfolio $(ARGS)

ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz

# After the normal tests: the unit and end-to-end tests again under
# AddressSanitizer and UBSan, then the fuzzers (built with clang) briefly.
test: test-deps build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@scripts/test-sanitized.sh $(ASAN_DIR) $(JOBS)
	@tests/fuzz/run.sh $(FUZZ_DIR) quick $(JOBS)

soak: test-deps build
	@tests/fuzz/run.sh $(FUZZ_DIR) soak $(JOBS)
	@cd tests/e2e && PORTFOLIO_BIN=$(CURDIR)/$(BUILD_DIR)/portfolio PORTFOLIO_CRASH_KILLS=20 \
		python3 -m unittest -v test_robustness.CrashSafety

BENCH_DIR ?= build-bench

# Benchmarks against nginx and the sqlite3 tool on this machine (a few
# minutes); never part of test. BENCH_ARGS go to bench/run.py (--help),
# e.g. BENCH_ARGS=--scale-million for the scale table at a million trades.
bench:
	@scripts/install-deps.sh --bench
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target portfolio
	@python3 bench/run.py --bin $(BENCH_DIR)/portfolio $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR) build-*
