#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# install_layout.sh BUILD APP_ID VERSION: installs the build into a scratch
# folder, as `make install DESTDIR=...` does, and checks what lands there.
set -uo pipefail
build=$1 id=$2 version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# This rewrites the build's install_manifest.txt; make install keeps a copy of
# its own for make uninstall.
if ! DESTDIR="$root" cmake --install "$build" --prefix /usr/local >"$root.log" 2>&1; then
    cat "$root.log"
    rm -f "$root.log"
    exit 1
fi
rm -f "$root.log"
prefix=$root/usr/local

expected=(
    bin/carrowick
    bin/zembrel
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
    share/man/man1/carrowick.1.gz
    share/man/man1/zembrel.1.gz
    share/doc/carrowick/copyright
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done

diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) ||
    fail "the installed files differ from the list above (< expected, > installed)"
[ -z "$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside the prefix"

for program in carrowick zembrel; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" --version)
    [ "$got" = "$program $version" ] || fail "installed $program --version printed '$got'"
done

# The menu entry starts a program that was installed, with an icon that was.
entry=$prefix/share/applications/$id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "carrowick %F" ] || fail "Exec line is '$exec_line'"
[ "$(sed -n 's/^Icon=//p' "$entry")" = "$id" ] || fail "Icon is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "metainfo has no release $version"

# Each bitmap icon is as large as its folder says (the PNG header's width and height).
for size in "${sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
    height=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
    [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] ||
        fail "${size}x${size} icon is ${width}x${height}"
done

for page in carrowick zembrel; do
    gzip -t "$prefix/share/man/man1/$page.1.gz" || fail "$page.1.gz is not a valid gzip file"
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1 .*$version" ||
        fail "$page.1 has no title line with version $version"
done

# A stripped install (`cmake --install --strip`, and so the Debian package,
# which CPack strips) carries no symbol table in either program.
stripped=$root/stripped
if DESTDIR="$stripped" cmake --install "$build" --prefix /usr --strip >"$root.log" 2>&1; then
    for program in carrowick zembrel; do
        readelf -S --wide "$stripped/usr/bin/$program" | grep -q '\.symtab' &&
            fail "bin/$program is not stripped by a stripped install"
    done
else
    cat "$root.log"
    fail "cmake --install --strip failed"
fi
rm -f "$root.log"

# make install and make uninstall, into a home whose ~/.local does not exist
# yet: uninstall takes away the files and the folders the install made, and
# leaves what was there before, an empty folder too, and what another program
# put into a folder the install made.
scripts=$(dirname -- "$0")/../../scripts
home=$root/home
mkdir -p "$home/u/.config/empty"
record=$root/record
if DESTDIR="$home" bash "$scripts/install-files.sh" "$build" /u/.local "$record" >"$root.log" 2>&1; then
    [ -x "$home/u/.local/bin/carrowick" ] || fail "make install: no bin/carrowick"
    mkdir -p "$home/u/.local/share/applications/other"
    touch "$home/u/.local/share/applications/other.desktop"
    bash "$scripts/uninstall-files.sh" "$record" >"$root.log" 2>&1 || {
        cat "$root.log"
        fail "make uninstall failed"
    }
    left=$(cd "$home" && find . | sort | tr '\n' ' ')
    want=". ./u ./u/.config ./u/.config/empty ./u/.local ./u/.local/share "
    want+="./u/.local/share/applications ./u/.local/share/applications/other "
    want+="./u/.local/share/applications/other.desktop "
    [ "$left" = "$want" ] || fail "after make uninstall: '$left', expected '$want'"
    [ ! -e "$record-files.txt" ] && [ ! -e "$record-dirs.txt" ] || fail "uninstall kept its lists"
else
    cat "$root.log"
    fail "make install failed"
fi
rm -f "$root.log"

[ "$failures" -eq 0 ] || exit 1
echo "install layout: all checks passed"
