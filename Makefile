# Two commands for a newcomer: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run programs test deps-run deps-test build check sanitize fuzz bench clean

run: programs
	./$(BUILD)/korvane

test: check sanitize fuzz

# Once per build folder and package set, and again when the package lists change.
deps-run: $(BUILD)/.deps-run
deps-test: $(BUILD)/.deps-test
$(BUILD)/.deps-%: tools/install-deps
	./tools/install-deps $*
	@mkdir -p $(BUILD) && touch $@

# The two programs alone: no tests, no benchmarks, nothing they need.
programs: deps-run
	cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF -DKORVANE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target korvane korvane-cli

# The programs, the tests and the benchmarks, in the same folder.
build: deps-test
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON -DKORVANE_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The test suite alone, on the normal build.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps-test
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# A bounded fuzzing run of the whole conversion (FUZZ_SECONDS, 60 by default).
FUZZ_SECONDS ?= 60
fuzz: deps-test
	CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DKORVANE_FUZZ=ON -DKORVANE_UI=OFF -DKORVANE_BENCH=OFF -DBUILD_TESTING=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	./fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS)

bench: build
	./$(BUILD)/bench/engine_bench

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz
