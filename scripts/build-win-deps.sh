#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the static libraries zembrel.exe needs on Windows, libmp3lame and
# libsndfile (WAV and the other built-in formats, no codec libraries), for
# x86_64 mingw-w64 from Debian's own source packages, into <build-win>/deps.
#
#   scripts/build-win-deps.sh [build-win]
#
# The sources come through a private APT configuration under <build-win>/deps/apt:
# its source list is made here from the machine's own APT sources for this
# release (each binary source turned into a source-code one), with its own state
# and cache folders, so the system's APT configuration is never touched. The
# versions fetched are those of the Linux build's libraries when they are
# installed, so both encoders run the same code; when the archive no longer has
# one (a point release replaced it), its newest version of the same upstream
# release, and the run says which. Nothing is rebuilt when the libraries are
# there for the same installed versions.
set -euo pipefail

# shellcheck source=debian-source.sh
. "$(dirname "$0")/debian-source.sh"

# scripts/build-win-deps.sh --choose-version <wanted> <available>...: the choice
# alone, for its test.
if [ "${1:-}" = "--choose-version" ]; then
  shift
  choose_version "$@"
  exit 0
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-$root/build-win}" && cd "${1:-$root/build-win}" && pwd)"
deps="$build/deps"
prefix="$deps/prefix"
apt_dir="$deps/apt"
src_dir="$deps/src"
host=x86_64-w64-mingw32
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8

log() { echo "build-win-deps: $*"; }

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
if [ -z "$codename" ]; then
  log "cannot tell this system's release from /etc/os-release" >&2
  exit 1
fi

# --- which versions ------------------------------------------------------------

lame_version="$(installed_source_version libmp3lame-dev)"
sndfile_version="$(installed_source_version libsndfile1-dev)"
stamp="$prefix/.built-from"
wanted="lame=${lame_version:-candidate} libsndfile=${sndfile_version:-candidate}"
if [ -n "$lame_version" ] && [ -n "$sndfile_version" ] && [ -f "$stamp" ] &&
  [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libmp3lame.a" ] &&
  [ -f "$prefix/lib/libsndfile.a" ]; then
  log "libmp3lame and libsndfile are built (for $wanted, from $(cat "$prefix/.built-versions" 2>/dev/null || echo "the same"))"
  exit 0
fi

for tool in $host-gcc-posix $host-g++-posix dpkg-source; do
  if ! command -v "$tool" >/dev/null; then
    log "$tool is missing (make test-windows installs it)" >&2
    exit 1
  fi
done

debian_source_init

export CC="$host-gcc-posix" CXX="$host-g++-posix"
export AR="$host-ar" RANLIB="$host-ranlib" STRIP="$host-strip"
export CFLAGS="-O2 -g0"
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"

lame_used="$(source_version lame "$lame_version")"
log "building libmp3lame ${lame_used:-(candidate)}"
lame_src="$(fetch_source lame "$lame_used")"
(
  cd "$lame_src"
  ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    --disable-frontend --disable-gtktest --disable-decoder >"$deps/lame-configure.log" 2>&1
  make -j"$jobs" -C libmp3lame install >"$deps/lame-build.log" 2>&1
  make -C include install >>"$deps/lame-build.log" 2>&1
) || {
  tail -n 30 "$deps"/lame-*.log >&2
  exit 1
}

sndfile_used="$(source_version libsndfile "$sndfile_version")"
log "building libsndfile ${sndfile_used:-(candidate)}"
sndfile_src="$(fetch_source libsndfile "$sndfile_used")"
(
  cmake -S "$sndfile_src" -B "$sndfile_src/build-mingw" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
    -DENABLE_PACKAGE_CONFIG=OFF >"$deps/sndfile-configure.log" 2>&1
  cmake --build "$sndfile_src/build-mingw" -j "$jobs" >"$deps/sndfile-build.log" 2>&1
  cmake --install "$sndfile_src/build-mingw" >>"$deps/sndfile-build.log" 2>&1
) || {
  tail -n 30 "$deps"/sndfile-*.log >&2
  exit 1
}

echo "$wanted" >"$stamp"
# What was built, for the message of a later run that finds it built.
echo "lame=${lame_used:-candidate} libsndfile=${sndfile_used:-candidate}" >"$prefix/.built-versions"
log "done: $prefix (built from lame ${lame_used:-candidate}, libsndfile ${sndfile_used:-candidate})"
