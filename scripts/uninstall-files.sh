#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# uninstall-files.sh RECORD: undoes install-files.sh: removes the files listed
# in RECORD-files.txt, then each folder of RECORD-dirs.txt that the install
# made and that is empty now (a folder that holds anything else stays).
set -euo pipefail
record=$1
[ -f "$record-files.txt" ] || {
    echo "uninstall: nothing was installed from $(dirname -- "$record")"
    exit 1
}
xargs -d '\n' rm -fv -- <"$record-files.txt"
if [ -f "$record-dirs.txt" ]; then
    while IFS= read -r dir || [ -n "$dir" ]; do
        if [ -d "$dir" ] && [ -z "$(ls -A -- "$dir")" ]; then rmdir -v -- "$dir"; fi
    done <"$record-dirs.txt"
fi
rm -f "$record-files.txt" "$record-dirs.txt"
