# The two commands of the README: `make run` and `make test`. Both install what
# is missing first, then build the front end and the host once.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
APP := $(BUILD_DIR)/zuno-control-center

.PHONY: all deps frontend host build run test test-frontend test-host test-asan fuzz fuzz-run fuzz-js check-layers lint-host tidy-host bench clean

all: build

deps:
	@scripts/install-deps.sh

frontend: deps
	cd frontend && npm run build

host: frontend
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: host

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found: starting the application under Xvfb (a virtual display)."; \
	  xvfb-run -a -s "-screen 0 1920x1080x24" $(APP); \
	else \
	  $(APP); \
	fi

# The Chromium tests of the built page run after the others, on fewer workers:
# under the load of the whole suite their page waits run out. A walk that ran
# out of time gets one more try; one that fails twice fails the run.
test-frontend:
	cd frontend && npx vitest run --exclude '**/*.browser.test.*'
	cd frontend && npx vitest run --maxWorkers=6 --minWorkers=1 --retry=1 browser.test

# Tests that play through the private audio server run alone: a loaded machine
# makes its null sink skip.
SERIAL_TESTS := ^(AudioPulse|LabE2eCar)\.|^e2e\.app_guided_(run|full)$$

test-host:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -E '$(SERIAL_TESTS)'
	cd $(BUILD_DIR) && ctest --output-on-failure -R '$(SERIAL_TESTS)'

# The host tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build folder of their own. Kept out of make test: on a fresh clone it
# doubles the host build (about 45 CPU-minutes more), for a 1-minute run.
ASAN_BUILD_DIR ?= build-asan
ASAN_ENV := ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test-asan: frontend
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUNO_SANITIZE=ON
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target zuno_tests mcp_test_host
	cd $(ASAN_BUILD_DIR) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -R '^[A-Z]' -E '$(SERIAL_TESTS)|^McpSdk\.app$$'
	cd $(ASAN_BUILD_DIR) && $(ASAN_ENV) ctest --output-on-failure -R '$(SERIAL_TESTS)'

# libFuzzer targets of the parsers and decoders that read outside input, built
# with clang in a folder of their own; `make fuzz-run` runs each once for
# FUZZ_RUNS executions on its corpus (new finds go to build-fuzz/corpus).
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_TARGETS := mcp_message_fuzz argument_reader_fuzz save_path_fuzz morvik_frames_fuzz utf8_fuzz
FUZZ_RUNS ?= 10000000

fuzz: frontend
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZUNO_FUZZ=ON -DZUNO_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target zuno_fuzz

fuzz-run: fuzz fuzz-js
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD_DIR)/corpus/$$t && \
	  $(FUZZ_BUILD_DIR)/$$t -runs=$(FUZZ_RUNS) -max_len=4096 -print_final_stats=1 \
	    $(FUZZ_BUILD_DIR)/corpus/$$t tests/fuzz/corpus/$$t || exit 1; \
	done

# The front end's decoders of files a user picks or is sent (the GIF logo, the
# preset, backup, share and microphone-calibration readers) under the page's
# own mutation fuzzer (frontend/tests/fuzzRun.ts), FUZZ_RUNS executions each;
# `make -j5 fuzz-js` runs them side by side.
JS_FUZZ_TARGETS := gif preset backup share calibration

fuzz-js: $(addprefix fuzz-js-,$(JS_FUZZ_TARGETS))

fuzz-js-%: deps
	cd frontend && FUZZ_RUNS=$(FUZZ_RUNS) npx vite-node --mode test tests/fuzzRun.ts -- $*

# Dependencies between the code areas run only downward, in the host and in the
# front end (whose generic folders never import a device family).
check-layers:
	python3 scripts/check-layers.py

# Host C++ files under clang-format (.clang-format) and clang-tidy (.clang-tidy).
HOST_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'tools/*.cpp' 'tools/*.h')

# Front-end sources under ESLint (eslint.config.js) and Prettier (.prettierrc.json).
lint-frontend:
	cd frontend && npx eslint src && npx prettier --check .

lint-host:
	clang-format --dry-run -Werror $(HOST_SOURCES)

# Slow (it compiles every host file); needs the build's compile_commands.json.
tidy-host: host
	run-clang-tidy -quiet -p $(BUILD_DIR) '$(CURDIR)/src/'

# The suites run under the leak check: a process a test started that is still
# running afterwards, or a temporary file it left, fails the run.
test: build
	$(MAKE) --no-print-directory lint-host
	$(MAKE) --no-print-directory lint-frontend
	$(MAKE) --no-print-directory check-layers
	scripts/leak-check.sh $(MAKE) --no-print-directory test-frontend test-host

# Every figure as a ratio to its peer or floor measured in the same run.
bench: build
	# The IPC figures need the test commands of the end-to-end build.
	bench/run_bench.py $(BUILD_DIR) $(BUILD_DIR)/zuno-control-center-e2e

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR) frontend/dist
