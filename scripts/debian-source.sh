# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts that build Windows libraries from Debian's own source
# packages (sourced, not run): which version of a source package to fetch, and
# apt-get source through a private APT configuration.
#
# The caller sets apt_dir (the private configuration's folder), src_dir (where
# sources are unpacked) and codename (this system's release), and defines
# log(). The source list is made here from the machine's own APT sources for
# this release (each binary source turned into a source-code one), with its own
# state and cache folders, so the system's APT configuration is never touched.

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

# debian_source_init: the private configuration made under $apt_dir and its
# index fetched (and checked against the archive's signed release files, as
# apt-get update always does).
debian_source_init() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" \
    "$apt_dir/cache/archives/partial" "$src_dir"
  touch "$apt_dir/state/status"
  write_source_list "$apt_dir/sources.list"
  mv "$apt_dir/sources.list.sources" "$apt_dir/sources.list.d/derived.sources"
  if ! grep -q '^deb-src\|^Types: deb-src' "$apt_dir/sources.list" \
    "$apt_dir/sources.list.d/derived.sources"; then
    log "no APT source for $codename found in /etc/apt to derive source entries from" >&2
    return 1
  fi

  log "fetching the source index"
  apt_private apt-get -q update >"$apt_dir/update.log" 2>&1 || {
    cat "$apt_dir/update.log" >&2
    return 1
  }
}

# The source version of an installed binary package, or empty.
installed_source_version() {
  dpkg-query -W -f='${db:Status-Abbrev} ${source:Version}\n' "$1" 2>/dev/null |
    awk '$1 == "ii" { print $2 }'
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

