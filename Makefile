# `make run` sets up, builds and starts the application, `make test` runs
# every test, `make bench` the benchmarks. The checks CI runs
# besides: `make test-asan`, `make test-tsan`, `make lint`, `make format-check`,
# `make fuzz`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# How long `make fuzz` runs each harness, in seconds.
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_CONFIGURE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
CLANG_FORMAT ?= clang-format-14

# The test executables (one per tests/<folder>) that run under ThreadSanitizer:
# those of the folders that hold the task-run, dispatch and lock tests (today
# test_tasks and test_lib), found by file name so that moving a folder moves
# the executable with it.
TSAN_TESTS ?= $(sort $(foreach t,task_run dispatch lock,\
	$(patsubst tests/%/,test_%,$(dir $(wildcard tests/*/$(t)_test.cpp)))))

# A sanitizer report fails the test that caused it, in the test process or in
# a quorvel-call it started (children inherit these). Each suppression file
# says why its entries are harmless.
SANITIZERS := $(CURDIR)/scripts/sanitizers
ASAN_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$(SANITIZERS)/tsan.supp:print_suppressions=0

.PHONY: setup configure build run demo test bench test-asan test-tsan fuzz lint format-check clean

setup:
	@bash scripts/setup.sh

configure: setup
	@$(CMAKE_CONFIGURE) -B $(BUILD) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@BUILD=$(BUILD) bash scripts/run.sh

# The main job walked in the real windows on a virtual display, a
# screenshot of every step in build/demo (the folder is printed at the end).
demo: build
	@QUORVEL_BUILD_DIR=$(abspath $(BUILD)) QUORVEL_SCREENSHOTS=$(abspath $(BUILD))/demo QUORVEL_DEMO=1 \
		xvfb-run -a dbus-run-session --dbus-daemon=$(CURDIR)/tests/window/quiet_dbus_daemon.sh \
		/usr/bin/python3 tests/window/main_job.py

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The back end's benchmarks (Google Benchmark), the page's own modules under
# Node (bench/page), then those of the real window (bench/window), driven by
# WebKitWebDriver under a virtual display with Debian's Python, which carries
# selenium.
WINDOW_BENCH_RUN ?= xvfb-run -a dbus-run-session /usr/bin/python3

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvel-bench quorvel-bare-webview quorvel-bare-start quorvel quorvel-fixture quorvel-call
	@$(BUILD)/bench/quorvel-bench
	@node bench/page/quick_search_bench.mjs
	@QUORVEL_BUILD_DIR=$(abspath $(BUILD)) $(WINDOW_BENCH_RUN) bench/window/window_bench.py

# Every test under AddressSanitizer, UBSan and LeakSanitizer, but the window
# tests: those run the GTK application, whose toolkit the sanitizers do not cover.
test-asan: setup
	@$(CMAKE_CONFIGURE) -B $(ASAN_BUILD) -DQUORVEL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -LE window

# The TSAN_TESTS executables under ThreadSanitizer. Only they are built; CTest
# runs the GoogleTest cases it finds in them (labelled fast or slow) and leaves
# out the others' <name>_NOT_BUILT placeholders, which carry no label, and the
# window tests, some of which are labelled slow too but need the application.
test-tsan: setup
	$(if $(TSAN_TESTS),,$(error no task-run, dispatch or lock tests under tests/))
	@$(CMAKE_CONFIGURE) -B $(TSAN_BUILD) -DQUORVEL_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	@cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) \
		-L '^(fast|slow)$$' -LE window -E '_NOT_BUILT$$'

# Coverage-guided fuzzing: every libFuzzer harness of fuzz/ at once (each is
# one process), for FUZZ_SECONDS seconds each on a copy of its seed corpus,
# built by clang 19 with AddressSanitizer and UBSan. A crash, leak, UB report
# or hang fails the target; the inputs that caused them are kept in the
# folder it prints, and `$(FUZZ_BUILD)/fuzz/bin/fuzz_NAME FILE` replays one.
fuzz:
	@bash scripts/setup.sh fuzz
	@$(CMAKE_CONFIGURE) -B $(FUZZ_BUILD) -DQUORVEL_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target quorvel_fuzzers
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# clang-tidy over src/, from the compile database of $(BUILD) (configured,
# not built).
lint:
	@bash scripts/setup.sh lint
	@$(CMAKE_CONFIGURE) -B $(BUILD) >/dev/null
	@JOBS=$(JOBS) bash scripts/lint.sh $(BUILD)

# clang-format's verdict on src/ and tests/, changing nothing; fix a file
# with `clang-format-14 -i FILE`.
format-check:
	@bash scripts/setup.sh format
	@find src tests -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | \
		xargs -0 $(CLANG_FORMAT) --dry-run --Werror
	@echo "format-check: $(CLANG_FORMAT) finds src/ and tests/ formatted"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
