# The two commands a newcomer runs: `make demo` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_RUNS ?=
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: deps build build-asan build-fuzz demo package test test-fast test-threads fuzz bench clean

deps:
	@./scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLORVEX_SANITIZE=ON -DLORVEX_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The libFuzzer targets (clang, ASan + UBSan), in their own build folder.
build-fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVEX_FUZZ=ON \
		-DLORVEX_BUILD_TESTS=OFF -DLORVEX_BUILD_BENCH=OFF -DLORVEX_BUILD_APP=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_template fuzz_formula fuzz_sql

# Each fuzz target for FUZZ_SECONDS seconds (or FUZZ_RUNS executions, when
# set, whichever comes first); any finding fails.
fuzz: build-fuzz
	@FUZZ_RUNS=$(FUZZ_RUNS) ./fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Converts the example templates into out/. Builds the command line alone (not
# the tests, benchmarks or window), in the same folder as make test.
demo: deps
	@echo "demo: configuring $(BUILD)/"
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@echo "demo: building lorvex-import and the libraries it needs"
	@cmake --build $(BUILD) -j $(JOBS) --target lorvex-import
	@echo "demo: converting examples/ into out/ (and out/examples.zip)"
	@rm -rf out
	@./$(BUILD)/lorvex-import examples -o out --zip out/examples.zip

# The Debian package $(BUILD)/lorvex_VERSION_ARCH.deb: the two programs, their
# manual pages, completion, menu entry and icon (not the tests).
package: deps
	@echo "package: configuring $(BUILD)/"
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@echo "package: building lorvex-import, lorvex-converter, manual pages and icons"
	@cmake --build $(BUILD) -j $(JOBS) --target lorvex-import lorvex-converter lorvex_converter_page lorvex_install_files
	@echo "package: packing"
	@./scripts/build-deb.sh $(BUILD) $(BUILD)

# Every test, in the normal build and under AddressSanitizer + UBSan, then a
# short run of every fuzz target.
test: build build-asan build-fuzz
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)
	@./fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

# The normal build's tests only, for quick iteration.
test-fast: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The parallel batch under ThreadSanitizer: command line and batch service on
# several threads, fixtures and corpus, the translation memo the threads
# share and the start of a thread on another core. Slow to build, so not part
# of make test.
test-threads: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVEX_TSAN=ON -DLORVEX_BUILD_APP=OFF \
		-DLORVEX_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target lorvex-import test_text test_driver test_core_api
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R 'ParallelBatch|BatchService|RunConversion|TextMemo|StartOnAnotherCore'

bench: build
	@./$(BUILD)/bench/convert_bench ../shared/corpus

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) out
