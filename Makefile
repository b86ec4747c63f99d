# make run   - install what is missing, build, create .env if absent, start on :8080
# make test  - install what is missing, build, run every test through CTest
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

test: test-deps build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

BENCH_DIR ?= build-bench

# Benchmarks against nginx and the sqlite3 tool on this machine (a few
# minutes); never part of test. BENCH_ARGS go to bench/run.py (--help).
bench:
	@scripts/install-deps.sh --bench
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target portfolio
	@python3 bench/run.py --bin $(BENCH_DIR)/portfolio $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR) build-*
