# The README's commands. Every target installs what it needs first.
BUILD ?= build
CMAKE_ARGS ?=

.PHONY: all deps configure build run test demo bench package clean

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

demo: build
	./scripts/demo $(BUILD)

bench: build
	./scripts/run-bench $(BUILD)

# The Debian package and the application-image directory (with a tarball), in $(BUILD)/package.
package: build
	cmake --build $(BUILD) --target packages

clean:
	rm -rf $(BUILD)
