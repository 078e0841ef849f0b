#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Qt the Windows window needs (Core, Gui, Widgets, Test, the Windows
# platform plugin and the offscreen one the window's tests run on), static, for
# x86_64 mingw-w64 from Debian's own qt6-base source package, with the host's
# Qt tools (moc, rcc, uic of qt6-base-dev-tools) doing the host's part.
#
#   scripts/build-win-qt.sh           prints the installed prefix on its last line
#   scripts/build-win-qt.sh --cached  the same, but builds nothing: prints an
#                                     empty line when the cache lacks it
#
# It builds once per Qt version into a cache outside the clone,
# ${CARROWICK_QT_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/carrowick/qt-mingw}/<version>,
# so that later runs take seconds. The version is that of the installed host
# Qt (the tools must match the libraries); when the archive no longer has its
# source, its newest version of the same upstream release, and the run says
# which. The source comes through the same private APT configuration as
# scripts/build-win-deps.sh's libraries, under the cache folder.
#
# Static, so that carrowick.exe runs from its folder with no Qt DLLs beside it.
# Left out: what the window does not use (SQL, printing, Concurrent, Network,
# XML, D-Bus, Vulkan, zstd, OpenSSL, ICU, GLib) and tablet events, whose
# Windows code (wintab) Debian's source does not ship. OpenGL is on, loaded at
# run time (the Windows platform plugin of this Qt does not build without it);
# zlib, PCRE2, HarfBuzz, FreeType, libpng and libjpeg are Qt's own copies.
set -euo pipefail

# shellcheck source=debian-source.sh
. "$(dirname "$0")/debian-source.sh"

root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${CARROWICK_QT_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/carrowick/qt-mingw}"
host=x86_64-w64-mingw32
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8

log() { echo "build-win-qt: $*" >&2; }

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
if [ -z "$codename" ]; then
  log "cannot tell this system's release from /etc/os-release"
  exit 1
fi

qt_version="$(installed_source_version qt6-base-dev-tools)"
if [ -z "$qt_version" ]; then
  log "qt6-base-dev-tools is not installed (scripts/install-deps.sh --windows installs it)"
  exit 1
fi
prefix="$cache/$qt_version"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)"
options=(
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake"
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_tabletevent=OFF -DINPUT_opengl=dynamic
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
  # No Direct2D platform plugin; the DirectWrite font database needs it, so the
  # fonts come through GDI (this Qt's default).
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
)
# What a build is known by: the source's version and the options (a changed
# option builds again), less the folders, so that every clone shares it.
wanted_options="options $(printf '%s\n' "${options[@]}" | grep -vF -e "$root" -e "$prefix" |
  sha256sum | cut -c1-16)"
stamp="$prefix/.built-from"
if [ -f "$stamp" ] && [ "$(sed -n 2p "$stamp")" = "$wanted_options" ] &&
  [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  log "Qt for mingw is built ($(head -n 1 "$stamp")): $prefix"
  echo "$prefix"
  exit 0
fi
if [ "${1:-}" = "--cached" ]; then
  log "Qt for mingw ($qt_version) is not in the cache $cache"
  echo
  exit 0
fi

for tool in $host-gcc-posix $host-g++-posix dpkg-source cmake ninja perl; do
  if ! command -v "$tool" >/dev/null; then
    log "$tool is missing (scripts/install-deps.sh --windows installs it)"
    exit 1
  fi
done

work="$cache/work-$qt_version"
apt_dir="$work/apt"
src_dir="$work/src"
rm -rf "$work" "$prefix"
mkdir -p "$work"
debian_source_init

qt_used="$(source_version qt6-base "$qt_version")"
log "fetching qt6-base $qt_used"
qt_src="$(fetch_source qt6-base "$qt_used")"

log "configuring ($work/configure.log)"
start=$SECONDS
cpu_start="$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)"
if ! cmake -S "$qt_src" -B "$work/build" -G Ninja "${options[@]}" \
  >"$work/configure.log" 2>&1; then
  tail -n 40 "$work/configure.log" >&2
  log "configuring Qt failed"
  exit 1
fi
log "building with $jobs jobs ($work/build.log)"
if ! { cmake --build "$work/build" -j "$jobs" && cmake --install "$work/build"; } \
  >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  log "building Qt failed"
  exit 1
fi
cpu_end="$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)"
ticks="$(getconf CLK_TCK)"
cpu_seconds=$(((cpu_end - cpu_start) / ticks))
printf 'qt6-base %s\n%s\n' "$qt_used" "$wanted_options" >"$stamp"
log "built qt6-base $qt_used in $((SECONDS - start)) s ($cpu_seconds s of CPU time): $prefix"
# The sources and the build tree are not needed again.
rm -rf "$work"
echo "$prefix"
