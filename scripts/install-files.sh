#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# install-files.sh BUILD PREFIX RECORD: installs the build under PREFIX (inside
# $DESTDIR when set), as `make install` does, and keeps for uninstall-files.sh
# what it did: RECORD-files.txt, every file installed, and RECORD-dirs.txt,
# every folder the install made (those that did not exist before it), deepest
# first. Paths in both include DESTDIR.
set -euo pipefail
build=$1 prefix=$2 record=$3
destdir=${DESTDIR:-}

# Which files the install will write: an install into a scratch folder first.
staged=$(mktemp -d)
trap 'rm -rf "$staged"' EXIT
DESTDIR="$staged" cmake --install "$build" --prefix "$prefix" >/dev/null

# The folders above each file that are not there yet.
declare -A made=()
# The manifest ends without a newline.
while IFS= read -r file || [ -n "$file" ]; do
    dir=$(dirname -- "$destdir$file")
    while [ "$dir" != / ] && [ "$dir" != . ] && [ ! -e "$dir" ]; do
        made[$dir]=1
        dir=$(dirname -- "$dir")
    done
done <"$build/install_manifest.txt"

DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix"
sed "s|^|$destdir|" "$build/install_manifest.txt" >"$record-files.txt"
# Deepest first, so each folder is empty of the folders below it when its turn comes.
for dir in "${!made[@]}"; do printf '%s\t%s\n' "$(tr -cd / <<<"$dir" | wc -c)" "$dir"; done |
    sort -rn | cut -f2- >"$record-dirs.txt"
