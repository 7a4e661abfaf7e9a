# The README's commands. Every target installs what it needs first.
BUILD ?= build
CMAKE_ARGS ?=
# The fuzz build (clang with libFuzzer and sanitizers) and the seconds each target runs.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
# The build with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
ASAN_BUILD ?= build-asan
ASAN_EXCLUDE ?=

.PHONY: all deps configure build run test test-asan demo bench package fuzz clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DLUMORA_WERROR=ON $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD)

run: build
	./$(BUILD)/lumora-desktop

test: build
	./scripts/run-tests $(BUILD)

# Every test again in the sanitized build (no benchmarks in it: their figures would mean
# nothing). A sanitizer's report fails the test it happened in. ASAN_EXCLUDE, a regular
# expression, leaves out the tests it matches (CI leaves out the load test).
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DLUMORA_WERROR=ON -DLUMORA_SANITIZE=ON \
	  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD)
	LUMORA_TEST_EXCLUDE='$(ASAN_EXCLUDE)' ./scripts/run-tests $(ASAN_BUILD)

demo: build
	./scripts/demo $(BUILD)

bench: build
	./scripts/run-bench $(BUILD)

# The Debian package and the application-image directory (with a tarball), in $(BUILD)/package.
# A packager's build: warnings are errors only in the developers' and CI's builds (`build`,
# `test`), so a tree configured here first keeps them warnings. Debian's hardening flags are
# in every build (cmake/debian_build_flags.cmake).
package: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)
	cmake --build $(BUILD) --target packages

# Every fuzz target for FUZZ_TIME seconds each; fails on any finding.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DLUMORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_BUILD)
	./scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_TIME)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD)
