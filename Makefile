# The two commands of the README. Each installs what is missing, then builds.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-windows bench clean

all: build

deps:
	@bash scripts/install-deps.sh

# A build folder configured before (with any generator, or from a preset) is
# kept as it is: the build step re-runs CMake itself when a CMakeLists.txt changes.
configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) -G Ninja; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/carrowick

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The core, the Windows services, zembrel.exe and their tests cross-built for
# 64-bit Windows into build-win/, the tests run under wine64.
test-windows:
	@bash scripts/install-deps.sh --windows
	bash scripts/test-windows.sh $(CURDIR)/build-win

bench: build
	bash bench/run-all.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-win
