#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# command_line.sh CARROWICK ZEMBREL VERSION: the answers both programs give
# without a display, and a real start offscreen with files on the command line.
set -uo pipefail
carrowick=$1 zembrel=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# run NAME STATUS PROGRAM ARGS...: runs with no display at all, keeps both streams.
run() {
    local name=$1 want=$2
    shift 2
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$work/$name.out" 2>"$work/$name.err"
    local got=$?
    [ "$got" -eq "$want" ] || fail "$name: exit status $got, expected $want: $(cat "$work/$name.err")"
}

# has NAME STREAM TEXT: the stream holds the text as a fixed string.
has() { grep -qF -- "$3" "$work/$1.$2" || fail "$1: no '$3' on std$2: $(cat "$work/$1.$2")"; }
empty() { [ ! -s "$work/$1.$2" ] || fail "$1: std$2 not empty: $(cat "$work/$1.$2")"; }

run version 0 "$carrowick" --version
[ "$(cat "$work/version.out")" = "carrowick $version" ] ||
    fail "version: printed '$(cat "$work/version.out")'"
empty version err

run help 0 "$carrowick" --help
has help out "Usage: carrowick [OPTION]... [FILE]..."
empty help err

run unknown 2 "$carrowick" a.wav --frobnicate
empty unknown out
has unknown err "carrowick: --frobnicate: unknown option"
has unknown err "Usage: carrowick"

run novalue 2 "$carrowick" -style
has novalue err "carrowick: -style: missing value"

# Without a display the window says so in one line, instead of the toolkit's abort.
run nodisplay 1 "$carrowick" a.wav
empty nodisplay out
[ "$(cat "$work/nodisplay.err")" = "carrowick needs a graphical session: no display was found (DISPLAY and WAYLAND_DISPLAY are unset)" ] ||
    fail "nodisplay: printed '$(cat "$work/nodisplay.err")'"
run emptydisplay 1 env DISPLAY= WAYLAND_DISPLAY= "$carrowick"
has emptydisplay err "carrowick needs a graphical session"

run zversion 0 "$zembrel" --version
[ "$(cat "$work/zversion.out")" = "zembrel $version" ] ||
    fail "zembrel version: printed '$(cat "$work/zversion.out")'"

# A real start: files given on the command line go through the drop's rule;
# the ones left out are named on standard error. The window stays open until
# it is ended here.
touch "$work/take.wav" "$work/notes.txt"
(cd "$work" && exec "$carrowick" take.wav notes.txt gone.wav >"$work/start.out" 2>"$work/start.err") &
pid=$!
for _ in $(seq 100); do
    [ "$(grep -c "left out" "$work/start.err" 2>/dev/null)" = 2 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    has start err "carrowick: $work/notes.txt: not a .wav file, left out of the list"
    has start err "carrowick: $work/gone.wav: no such file, left out of the list"
    grep -q "take.wav" "$work/start.err" && fail "start: take.wav was left out"
else
    wait "$pid"
    fail "start: carrowick ended by itself with status $?: $(cat "$work/start.err")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "command line: all checks passed"
