#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the core, the Windows services, zembrel.exe, the window
# (carrowick.exe) and their tests for 64-bit Windows into build-win/ and runs
# the tests with CTest under wine64.
#
#   scripts/test-windows.sh [build-win [build]]      (make test-windows runs it)
#   scripts/test-windows.sh --build-only [build-win]  (make package-windows runs it)
#
# The build makes the installer and the zip of make package-windows too
# (build-win/package/), which the test "installer" tries in a prefix of its own.
# With the window left out (CARROWICK_WIN_QT=0) the run fails: a Windows run
# tests the window, the installer and every test that needs them, or none.
#
# The Wine prefix lives in the build folder; its server is started (and the
# prefix booted, the first time) before the tests and ended after them. With
# the Linux build folder given, its test that the Linux and the Windows
# zembrel.exe give MP3 files of the same layout and quality runs too, and may
# not be skipped.
set -euo pipefail

build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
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

# The window needs Qt for mingw, built once per Qt version into a cache
# outside the clone (scripts/build-win-qt.sh). CARROWICK_WIN_QT=1 (the
# default) builds it when the cache lacks it, auto takes it from the cache
# only, 0 leaves the window out.
qt_prefix=""
case "${CARROWICK_WIN_QT:-1}" in
  0) ;;
  auto) qt_prefix="$(bash "$root/scripts/build-win-qt.sh" --cached | tail -n 1)" ;;
  *) qt_prefix="$(bash "$root/scripts/build-win-qt.sh" | tail -n 1)" ;;
esac
if [ -n "$qt_prefix" ]; then
  gui=(-DCARROWICK_GUI=ON -DCARROWICK_QT_MINGW="$qt_prefix")
else
  log "the window is left out (CARROWICK_WIN_QT=${CARROWICK_WIN_QT:-1}): carrowick.exe, the installer and their tests are not built" >&2
  gui=(-DCARROWICK_GUI=OFF)
fi

# The tests start under scripts/wine-run.sh, which retries only Wine's own
# failure to start a program. Given at every run, so a build folder configured
# before takes it too.
emulator="$root/scripts/wine-run.sh;$wine"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${gui[@]}"
else
  cmake -S "$root" -B "$build" -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" "${gui[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs"
if [ -n "$qt_prefix" ]; then
  cmake --build "$build" --target package-windows
fi
if [ "$build_only" -eq 1 ]; then
  [ -n "$qt_prefix" ] || exit 1
  exit 0
fi

# The whole window's test shows it on an X server without a screen, Wine's
# desktop. Where none can start, that test is skipped.
xvfb_pid=""
if [ -n "$qt_prefix" ] && command -v Xvfb >/dev/null; then
  # It writes the number of the display it took, a free one, to the file.
  : >"$build/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$build/xvfb.display" \
    >"$build/xvfb.log" 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  display=""
  for _ in $(seq 300); do
    display="$(head -n 1 "$build/xvfb.display")"
    [ -z "$display" ] && kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$display" ]; then
    export DISPLAY=":$display"
  else
    log "the X server did not start ($build/xvfb.log); the whole window's test is skipped"
  fi
fi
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
trap '"$wineserver" -k 2>/dev/null || true; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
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

# Every test of the Windows build ran: none was left out because Qt, the
# X server or a tool was missing. Their names, not their number, are checked.
expected=(test_properties include_paths include_paths_refuses commandline batchrun filelist
  settingsrules registrystore win32services win32batchplatform win32runreportfile zembrel_options
  zembrel_wavlayout zembrel_wavtags zembrel_win32 mci_playback encoderun cliargs dropfile
  program_win32 installer)
listed="$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')"
missing=()
for name in "${expected[@]}"; do
  grep -qx "$name" <<<"$listed" || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "these Windows tests were not built: ${missing[*]}" >&2
  status=1
fi
if [ -z "${DISPLAY:-}" ]; then
  log "no X server: the whole window's test (program_win32) was skipped" >&2
  status=1
fi

if [ -n "${2:-}" ]; then
  log "the Linux and the Windows encoder, side by side"
  (cd "$2" && CARROWICK_REQUIRE_WINE=1 ctest --output-on-failure -R '^zembrel_windows$') || status=$?
fi
report_retries
exit "$status"
