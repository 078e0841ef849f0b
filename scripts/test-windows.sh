#!/usr/bin/env bash
# Cross-builds the core, the Windows services, zembrel.exe and their tests for
# 64-bit Windows into build-win/ and runs the tests with CTest under wine64.
#
#   scripts/test-windows.sh [build-win [build]]      (make test-windows runs it)
#
# The Wine prefix lives in the build folder; its server is started (and the
# prefix booted, the first time) before the tests and ended after them. With
# the Linux build folder given, its test that the Linux and the Windows
# zembrel.exe give MP3 files of the same layout and quality runs too, and may
# not be skipped.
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

# The tests start under scripts/wine-run.sh, which retries only Wine's own
# failure to start a program. Given at every run, so a build folder configured
# before takes it too.
emulator="$root/scripts/wine-run.sh;$wine"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
else
  cmake -S "$root" -B "$build" -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" >/dev/null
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
# nothing printed). scripts/wine-run.sh starts such a program again and notes
# it here; any other failure fails its test at once.
export CARROWICK_WINE_RETRY_LOG="$build/wine-retries.log"
: >"$CARROWICK_WINE_RETRY_LOG"
report_retries() {
  local n
  n=$(wc -l <"$CARROWICK_WINE_RETRY_LOG")
  if [ "$n" -eq 0 ]; then
    log "Wine started every program the first time (no retries)"
  else
    log "Wine failed to start a program $n time(s); each was started again ($CARROWICK_WINE_RETRY_LOG names them)"
  fi
}

status=0
(cd "$build" && ctest --output-on-failure -j "$jobs") || status=$?

if [ -n "${2:-}" ]; then
  log "the Linux and the Windows encoder, side by side"
  (cd "$2" && CARROWICK_REQUIRE_WINE=1 ctest --output-on-failure -R '^zembrel_windows$') || status=$?
fi
report_retries
exit "$status"
