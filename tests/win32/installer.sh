#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows deliverables tried as a user would, in a fresh Wine prefix of
# this test's own: the portable zip unpacked into a folder of an awkward name
# encodes a WAV file with its own encoder; the installer, run silently, puts
# the programs, the licence, the uninstaller, the Start menu entry and the
# entry of Settings > Apps in place; the installed copy says its version and
# encodes; the silent uninstall removes all of that and leaves the settings
# and the run reports; a second install and an uninstall with /REMOVESETTINGS
# leave no file or registry key of Carrowick's in the prefix.
#
#   installer.sh <setup.exe> <zip> <wine64> <version>
set -uo pipefail

absolute() { (cd "$(dirname "$1")" 2>/dev/null && printf '%s/%s' "$PWD" "$(basename "$1")"); }
setup="$(absolute "$1")"
zip="$(absolute "$2")"
wine="$3"
version="$4"
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

fail() {
  echo "FAIL: $*"
  exit 1
}
for file in "$1" "$2"; do
  [ -f "$file" ] || fail "$file is missing: cmake --build <build-win> --target package-windows makes it"
done

dir="$(mktemp -d "${TMPDIR:-/tmp}/carrowick-installer-XXXXXX")"
export WINEPREFIX="$dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# Windows' name of a path under /, through Wine's drive Z:.
windowsPath() { printf 'Z:%s' "${1//\//\\}"; }
# Waits until every program of the prefix has ended, and the registry is on disk.
settle() { "$wineserver" -w; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() {
  le16 $(($1 & 65535))
  le16 $((($1 >> 16) & 65535))
}
# One second of silence, 16-bit mono at 44.1 kHz.
makeWav() {
  {
    printf RIFF
    le32 $((36 + 88200))
    printf 'WAVEfmt '
    le32 16
    le16 1
    le16 1
    le32 44100
    le32 88200
    le16 2
    le16 16
    printf data
    le32 88200
    head -c 88200 /dev/zero
  } >"$1"
}
# Encodes one WAV with `program` into a fresh folder; fails unless an MP3 comes out.
encodeWith() {
  local program="$1" name="$2"
  mkdir -p "$dir/in" "$dir/out-$name"
  makeWav "$dir/in/$name.wav"
  "$wine" "$program" --encode --quiet --save "$(windowsPath "$dir/out-$name")" \
    "$(windowsPath "$dir/in/$name.wav")" >"$dir/encode-$name.log" 2>&1
  local rc=$?
  settle
  [ "$rc" -eq 0 ] || fail "$program --encode exited $rc: $(cat "$dir/encode-$name.log")"
  [ -s "$dir/out-$name/$name.mp3" ] || fail "$program --encode wrote no MP3: $(cat "$dir/encode-$name.log")"
}
# Every file and folder of the prefix whose path names Carrowick or its encoder.
ours() { (cd "$WINEPREFIX" && find drive_c | grep -i -E 'carrowick|zembrel' | sort); }
# The registry keys of the current user that name Carrowick.
ourKeys() { grep -i '^\[.*carrowick' "$WINEPREFIX/user.reg" | sed 's/\] [0-9]*$/]/' | sort; }

"$wine" wineboot --init >"$dir/wineboot.log" 2>&1 || true
settle
[ -f "$WINEPREFIX/system.reg" ] || fail "the Wine prefix could not be made: $(cat "$dir/wineboot.log")"
users=("$WINEPREFIX"/drive_c/users/*)
home=""
for candidate in "${users[@]}"; do
  [ "$(basename "$candidate")" != Public ] && home="$candidate"
done
[ -n "$home" ] || fail "the prefix has no user folder"
[ -z "$(ours)" ] || fail "a fresh prefix already holds: $(ours)"

echo "== the portable zip, unpacked into a folder with blanks and an accent"
mkdir -p "$dir/unpacked here é"
(cd "$dir/unpacked here é" && cmake -E tar xf "$zip") || fail "the zip cannot be unpacked"
portable="$dir/unpacked here é/Carrowick-$version"
for file in carrowick.exe zembrel.exe LICENSE.txt; do
  [ -f "$portable/$file" ] || fail "the zip lacks $file"
done
encodeWith "$portable/carrowick.exe" portable
rm -rf "$dir/unpacked here é"

echo "== installed silently, for this user"
installed="$home/AppData/Local/Programs/Carrowick"
link="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Carrowick.lnk"
install() {
  "$wine" "$setup" /S >"$dir/setup.log" 2>&1 || fail "the installer failed: $(cat "$dir/setup.log")"
  settle
  for file in carrowick.exe zembrel.exe LICENSE.txt uninstall.exe; do
    [ -f "$installed/$file" ] || fail "the installer did not put $file in $installed"
  done
  [ -f "$link" ] || fail "no Start menu entry at $link"
  grep -qi '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Carrowick\]' \
    "$WINEPREFIX/user.reg" || fail "Settings > Apps does not list it"
}
uninstall() {
  "$wine" "$installed/uninstall.exe" /S "$@" >"$dir/uninstall.log" 2>&1 ||
    fail "the uninstaller failed: $(cat "$dir/uninstall.log")"
  # It runs from a copy of itself, which it waits for no one to end.
  settle
  [ ! -e "$installed" ] || fail "the uninstaller left $(cd "$installed" && ls -A)"
  [ ! -e "$link" ] || fail "the uninstaller left the Start menu entry"
}
install
said="$("$wine" "$installed/carrowick.exe" --version 2>&1 | tr -d '\r')"
settle
[ "$said" = "carrowick $version" ] || fail "the installed copy says \"$said\", not \"carrowick $version\""
encodeWith "$installed/carrowick.exe" installed

echo "== uninstalled silently: the settings and the reports stay"
uninstall
[ "$(ourKeys)" = '[Software\\Carrowick]' ] || fail "the registry holds $(ourKeys)"
[ -d "$home/AppData/Local/Carrowick" ] || fail "the run reports went with the program"
[ -z "$(ours | grep -v -i "^drive_c/users/[^/]*/AppData/Local/Carrowick")" ] ||
  fail "left behind: $(ours)"

echo "== installed again, uninstalled with /REMOVESETTINGS: nothing of Carrowick's is left"
install
uninstall /REMOVESETTINGS
[ -z "$(ourKeys)" ] || fail "the registry still holds $(ourKeys)"
[ -z "$(ours)" ] || fail "left behind: $(ours)"
echo "PASS"
