#!/usr/bin/env bash
# Cross-builds the core, the Windows services, zembrel.exe and their tests for
# 64-bit Windows into build-win/ and runs the tests with CTest under wine64.
#
#   scripts/test-windows.sh [build-win [build]]      (make test-windows runs it)
#
# The Wine prefix lives in the build folder; its server is started (and the
# prefix booted, the first time) before the tests and ended after them. With
# the Linux build folder given, its test that the Linux and the Windows
# zembrel.exe give the same MP3 bytes runs too, and may not be skipped.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-$root/build-win}" && cd "${1:-$root/build-win}" && pwd)"
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8

log() { echo "test-windows: $*"; }

wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine="$candidate"
    break
  fi
done
if [ -z "$wine" ]; then
  log "wine64 is missing (scripts/install-deps.sh --windows installs it)" >&2
  exit 1
fi
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

bash "$root/scripts/build-win-deps.sh" "$build"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
fi
cmake --build "$build" -j "$jobs"

export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
# No .NET or HTML engine to offer to install: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  log "making the Wine prefix $WINEPREFIX"
  # Its exit code tells nothing here: without 32-bit Wine it fails on the
  # 32-bit helpers it tries to run, after making the prefix.
  "$wine" wineboot --init >"$build/wineboot.log" 2>&1 || true
  # The registry reaches the prefix's files when the server ends.
  "$wineserver" -w
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    cat "$build/wineboot.log" >&2
    log "the Wine prefix could not be made" >&2
    exit 1
  fi
fi
# One server for the whole run, so that no test pays for starting it.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot >/dev/null 2>&1 || true

# Wine itself now and then fails to start a program on a loaded machine (exit 1,
# nothing from the program), so a failed test gets one more run; a real fault
# fails both.
retry=(--repeat until-pass:2)

(cd "$build" && ctest --output-on-failure "${retry[@]}" -j "$jobs")

if [ -n "${2:-}" ]; then
  log "the Linux and the Windows encoder, side by side"
  (cd "$2" && CARROWICK_REQUIRE_WINE=1 ctest --output-on-failure "${retry[@]}" -R '^zembrel_windows$')
fi
