#!/usr/bin/env bash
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

# --- which version of a source package ------------------------------------------

# The upstream release of a Debian version: less its Debian revision (the part
# after the last "-"), the epoch kept.
upstream_of() {
  case "$1" in
    *-*) echo "${1%-*}" ;;
    *) echo "$1" ;;
  esac
}

# choose_version <wanted> <version in the archive>...: <wanted> when the
# archive has it, else the archive's newest version of the same upstream
# release (a point release replaces 3.100-6 by 3.100-6+deb12u1 and drops the
# old one), else nothing.
choose_version() {
  local wanted="$1" best="" v
  shift
  for v in "$@"; do
    if [ "$v" = "$wanted" ]; then
      echo "$v"
      return
    fi
  done
  for v in "$@"; do
    [ "$(upstream_of "$v")" = "$(upstream_of "$wanted")" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
  done
  echo "$best"
}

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

# --- the private APT configuration -------------------------------------------

# One source-code entry for every binary entry of this release (suite equal to
# the codename or codename-something), from both source list formats.
write_source_list() {
  local out="$1" f
  : >"$out"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" '
      $1 == "deb" {
        # deb [options] uri suite components...
        i = 2
        opts = ""
        if ($2 ~ /^\[/) {
          while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ }
          opts = opts " " $i; i++
        }
        suite = $(i + 1)
        if (suite != codename && index(suite, codename "-") != 1) next
        line = "deb-src" opts
        for (k = i; k <= NF; k++) line = line " " $k
        print line
      }' "$f" >>"$out"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: keep those of type deb for this release, as deb-src.
    awk -v codename="$codename" '
      function flush() {
        if (n > 0 && isdeb && ours) {
          for (k = 1; k <= n; k++) print lines[k]
          print ""
        }
        n = 0; isdeb = 0; ours = 0
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      {
        key = tolower($1)
        if (key == "types:") {
          for (k = 2; k <= NF; k++) if ($k == "deb") isdeb = 1
          lines[++n] = "Types: deb-src"
          next
        }
        if (key == "suites:") {
          for (k = 2; k <= NF; k++)
            if ($k == codename || index($k, codename "-") == 1) ours = 1
        }
        if (key == "enabled:" && tolower($2) == "no") { isdeb = 0 }
        lines[++n] = $0
      }
      END { flush() }' "$f" >>"$out.sources"
  done
}

# apt-get with the private configuration. Its folders are this script's own,
# so no lock is needed, and it fetches as the user running it (apt's own
# unprivileged user could not write into them).
apt_private() {
  local tool="$1"
  shift
  "$tool" \
    -o Dir::Etc::SourceList="$apt_dir/sources.list" \
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State="$apt_dir/state" \
    -o Dir::State::status="$apt_dir/state/status" \
    -o Dir::Cache="$apt_dir/cache" \
    -o Debug::NoLocking=1 \
    -o APT::Sandbox::User="$(id -un)" \
    "$@"
}

# --- which versions ------------------------------------------------------------

# The source version of an installed binary package, or empty.
installed_source_version() {
  dpkg-query -W -f='${db:Status-Abbrev} ${source:Version}\n' "$1" 2>/dev/null |
    awk '$1 == "ii" { print $2 }'
}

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

mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" \
  "$apt_dir/cache/archives/partial" "$src_dir"
touch "$apt_dir/state/status"
write_source_list "$apt_dir/sources.list"
mv "$apt_dir/sources.list.sources" "$apt_dir/sources.list.d/derived.sources"
if ! grep -q '^deb-src\|^Types: deb-src' "$apt_dir/sources.list" \
  "$apt_dir/sources.list.d/derived.sources"; then
  log "no APT source for $codename found in /etc/apt to derive source entries from" >&2
  exit 1
fi

log "fetching the source index"
apt_private apt-get -q update >"$apt_dir/update.log" 2>&1 || {
  cat "$apt_dir/update.log" >&2
  exit 1
}

# The version of <package>'s source to build, for the installed <version>
# (empty: the archive's candidate); says so when it is not that one.
source_version() {
  local package="$1" version="$2" listed chosen
  [ -n "$version" ] || return 0
  listed="$(apt_private apt-cache showsrc --only-source "$package" 2>/dev/null |
    awk '$1 == "Version:" { print $2 }')"
  # shellcheck disable=SC2086 # one version a word
  chosen="$(choose_version "$version" $listed)"
  if [ -z "$chosen" ]; then
    log "the archive has no source of $package $version nor of its upstream release" \
      "$(upstream_of "$version") (it lists: $(echo $listed))" >&2
    exit 1
  fi
  if [ "$chosen" != "$version" ]; then
    log "$package $version is no longer in the archive; using $chosen, of the same upstream release" >&2
  fi
  echo "$chosen"
}

fetch_source() {
  local package="$1" version="$2"
  local spec="$package${version:+=$version}"
  rm -rf "${src_dir:?}/$package"
  mkdir -p "$src_dir/$package"
  (cd "$src_dir/$package" && apt_private apt-get -q source --only-source "$spec" >fetch.log 2>&1) || {
    cat "$src_dir/$package/fetch.log" >&2
    exit 1
  }
  # The unpacked tree is the one folder apt-get source made.
  find "$src_dir/$package" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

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
