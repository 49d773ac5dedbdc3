# `make test` runs every test, `make bench` the benchmarks, `make test-asan`
# every test under AddressSanitizer + UBSan.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_CONFIGURE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# A sanitizer report fails the test that caused it, in the test process or in
# a quorvel-call it started (children inherit these). Each suppression file
# says why its entries are harmless.
SANITIZERS := $(CURDIR)/scripts/sanitizers
ASAN_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0

.PHONY: setup configure build test bench test-asan clean

setup:
	@bash scripts/setup.sh

configure: setup
	@$(CMAKE_CONFIGURE) -B $(BUILD) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvel-bench
	@$(BUILD)/bench/quorvel-bench

# Every test under AddressSanitizer, UBSan and LeakSanitizer.
test-asan: setup
	@$(CMAKE_CONFIGURE) -B $(ASAN_BUILD) -DQUORVEL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
