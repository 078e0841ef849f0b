#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Carrowick needs to build, test and benchmark, and
# the en_US.UTF-8 locale the collation tests run in.
# Idempotent: asks dpkg (and locale -a) what is already there and adds only the rest.
#
# Another package manager may hold apt's locks (a fresh desktop's automatic
# updates do, for minutes after boot): this waits for them, up to
# CARROWICK_APT_WAIT seconds (default 900), instead of failing at once.
set -euo pipefail

packages=(
  # the build (make is in build-essential; named for ./carrowick.sh, which
  # installs these before make is there)
  build-essential make cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  libmp3lame-dev libsndfile1-dev
  # the tests: GoogleTest, the MP3 decoder that checks the encoder's output,
  # the sound server of the playback test, the message bus of the power-off
  # test, the locales of the collation tests
  libgtest-dev libmpg123-dev
  pulseaudio
  dbus-daemon
  locales
  # .ci/run's format check
  clang-format-14
  # bench/zembrel compares the bundled encoder with the lame command line (and
  # counts both one's instructions under callgrind); the tests compare its frames
  lame valgrind
  # the batch without a window is split over several jobs by GNU parallel in its test
  parallel
  # the desktop files: the icon's bitmaps, the checks of the menu entry, the
  # metainfo and the manual pages; make package's dependency scan
  librsvg2-bin desktop-file-utils appstream groff-base gzip
  dpkg-dev file
)
# scripts/install-deps.sh --windows: also what `make test-windows` uses, the
# mingw-w64 cross compiler (posix thread model), GoogleTest's sources to build
# for it, 64-bit Wine to run its tests, the X server without a screen the
# whole window runs on under Wine, and NSIS, whose makensis builds the Windows
# installer of make package-windows. Qt for mingw is built from Debian's source
# with the host's Qt tools (qt6-base-dev-tools, above).
if [ "${1:-}" = "--windows" ]; then
  packages+=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix googletest wine64 xvfb nsis)
fi
# scripts/install-deps.sh --fuzz: also what `make fuzz` uses, clang with
# libFuzzer and the sanitizer runtimes, and llvm-symbolizer for readable stacks.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev llvm)
fi
locale_wanted=en_US.UTF-8

wait_seconds=${CARROWICK_APT_WAIT:-900}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# locale -a spells it en_US.utf8.
has_locale() { locale -a 2>/dev/null | grep -qix 'en_US\.utf-\?8'; }
need_locale=0
has_locale || need_locale=1

if [ ${#missing[@]} -eq 0 ] && [ $need_locale -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages and the $locale_wanted locale are installed"
  exit 0
fi

# as_root runs a command as root with a non-interactive debconf. sudo resets
# the environment, so the variable goes through env on sudo's command line.
if [ "$(id -u)" -eq 0 ]; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
else
  needed=("${missing[@]}")
  [ $need_locale -eq 1 ] && needed+=("the $locale_wanted locale")
  echo "install-deps: cannot install ${needed[*]}: not root and no sudo; run this script as root" >&2
  exit 1
fi

# Runs an apt-get command, retrying while another process holds one of apt's
# locks. DPkg::Lock::Timeout makes apt itself wait for dpkg's lock, but not for
# the package lists' lock (apt-get update) nor the download cache's, so those
# are retried here. The lock is told apart by its file's path, which apt never
# translates.
apt_get() {
  local deadline=$((SECONDS + wait_seconds)) err said=0 rc
  err=$(mktemp)
  while true; do
    # Standard error is shown as it comes and kept to look for the lock.
    rc=0
    { "${as_root[@]}" apt-get -o "DPkg::Lock::Timeout=$wait_seconds" "$@" 2>&1 1>&3 3>&- |
      tee "$err" >&2 3>&-; } 3>&1 || rc=$?
    if [ $rc -eq 0 ] || ! grep -Eq '/var/(lib/apt/lists|cache/apt/archives|lib/dpkg)/lock' "$err" ||
      [ $SECONDS -ge $deadline ]; then
      rm -f "$err"
      return $rc
    fi
    if [ $said -eq 0 ]; then
      echo "install-deps: another package manager holds apt's lock; waiting up to ${wait_seconds} s" >&2
      said=1
    fi
    sleep 5
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt_get update
  apt_get install -y --no-install-recommends "${missing[@]}"
fi

if ! has_locale; then
  echo "install-deps: generating the $locale_wanted locale"
  if grep -Eq "^[# ]*$locale_wanted UTF-8" /etc/locale.gen 2>/dev/null; then
    "${as_root[@]}" sed -i -E "s/^[# ]*($locale_wanted UTF-8)/\\1/" /etc/locale.gen
  else
    echo "$locale_wanted UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${as_root[@]}" locale-gen
  has_locale || {
    echo "install-deps: the $locale_wanted locale is still missing after locale-gen" >&2
    exit 1
  }
fi
echo "install-deps: done"
