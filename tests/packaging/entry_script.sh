#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# entry_script.sh SOURCE: ./carrowick.sh hands its target to make in the
# source folder, from wherever it is started, and answers --help without make.
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A make that says where it ran and with what.
mkdir "$work/bin"
cat >"$work/bin/make" <<'MAKE'
#!/usr/bin/env bash
printf '%s\n' "$PWD" "$@" >"$ENTRY_LOG"
MAKE
chmod +x "$work/bin/make"

(cd "$work" && ENTRY_LOG=$work/log PATH=$work/bin:$PATH bash "$source/carrowick.sh" test JOBS=6) ||
    fail "carrowick.sh test: exit status $?"
[ "$(cat "$work/log" 2>/dev/null)" = "$(printf '%s\n' "$source" test JOBS=6)" ] ||
    fail "carrowick.sh test ran make as '$(cat "$work/log" 2>/dev/null)'"

bash "$source/carrowick.sh" --help >"$work/help" || fail "--help: exit status $?"
grep -q "^  run " "$work/help" && grep -q "^  test " "$work/help" || fail "--help: $(cat "$work/help")"
bash "$source/carrowick.sh" >/dev/null && fail "no target: exit status 0"
bash "$source/carrowick.sh" --frobnicate 2>/dev/null
[ $? -eq 2 ] || fail "an unknown option does not end with status 2"

[ "$failures" -eq 0 ] || exit 1
echo "entry script: all checks passed"
