# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README. Each installs what is missing, then builds.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build run test test-windows package-windows bench install uninstall package fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

# A build folder configured before (with any generator, or from a preset) is
# kept as it is: the build step re-runs CMake itself when a CMakeLists.txt changes.
configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) -G Ninja; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The window needs a graphical session (X11 or Wayland).
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	  echo "make run: no graphical session (DISPLAY and WAYLAND_DISPLAY are unset): run it from a desktop session"; \
	  exit 1; \
	fi
	$(BUILD)/bin/carrowick

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The core, the Windows services, zembrel.exe and their tests cross-built for
# 64-bit Windows into build-win/, the tests run under wine64. The Linux build
# comes first: its encoder is compared with the Windows one.
test-windows: build
	@bash scripts/install-deps.sh --windows
	bash scripts/test-windows.sh $(CURDIR)/build-win $(abspath $(BUILD))

# The Windows installer (NSIS) and the portable zip in build-win/package/,
# from the same cross build as test-windows.
package-windows: deps
	@bash scripts/install-deps.sh --windows
	bash scripts/test-windows.sh --build-only $(CURDIR)/build-win
	@ls -1 build-win/package/*.exe build-win/package/*.zip

bench: build
	bash bench/run-all.sh $(BUILD)

# Installs under $(PREFIX), inside $(DESTDIR) when given; what was installed,
# and which folders the install made, are kept for uninstall, which removes
# the files and then those folders it finds empty.
install: build
	DESTDIR="$(DESTDIR)" bash scripts/install-files.sh $(BUILD) "$(PREFIX)" $(BUILD)/installed

uninstall:
	@bash scripts/uninstall-files.sh $(BUILD)/installed

# A Debian package in $(BUILD)/package/.
package: build
	cd $(BUILD) && cpack -G DEB

# The encoder's fuzz target (clang, ASan and UBSan), run by hand: seeds made
# by the build, crashing or hanging inputs kept in $(FUZZ_BUILD)/artifacts/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 4

fuzz:
	@bash scripts/install-deps.sh --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCARROWICK_FUZZ=ON \
	    -DCARROWICK_SANITIZE=address,undefined -DCARROWICK_GUI=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target zembrel_fuzz zembrel_seeds
	mkdir -p $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/artifacts
	$(FUZZ_BUILD)/bin/zembrel_seeds $(FUZZ_BUILD)/seeds tests/zembrel/damaged/*.wav
	cd $(FUZZ_BUILD) && bin/zembrel_fuzz -fork=$(FUZZ_JOBS) -timeout=5 -rss_limit_mb=2048 \
	    -max_len=16384 -max_total_time=$(FUZZ_SECONDS) -ignore_crashes=1 -ignore_timeouts=1 \
	    -ignore_ooms=1 -artifact_prefix=artifacts/ corpus seeds
	@echo "fuzz: $$(ls $(FUZZ_BUILD)/artifacts | wc -l) inputs kept in $(FUZZ_BUILD)/artifacts/"

clean:
	rm -rf $(BUILD) build-win $(FUZZ_BUILD)
