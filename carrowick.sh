#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./carrowick.sh TARGET [VARIABLE=value]...: the make targets of this folder
# (run, test, bench, install, ...) on a machine that may have no make yet. A
# fresh Debian has bash, and sudo or root, but often no make: the project's
# packages are installed first (make among them, through sudo when not root),
# then `make TARGET` runs here, which builds what it needs.
set -euo pipefail
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

usage() {
    cat <<'USAGE'
Usage: ./carrowick.sh TARGET [VARIABLE=value]...
  run      install what is missing, build, start Carrowick
  test     install what is missing, build, run every test
  bench, install, uninstall, package, test-windows, fuzz, clean: as `make TARGET`
USAGE
}

case "${1:-}" in
    "" | -h | --help)
        usage
        [ $# -gt 0 ]
        exit
        ;;
    -*)
        echo "carrowick.sh: $1: unknown option" >&2
        usage >&2
        exit 2
        ;;
esac

cd "$here"
if ! command -v make >/dev/null 2>&1; then
    echo "carrowick.sh: make is missing: installing the project's packages first"
    bash scripts/install-deps.sh
fi
exec make "$@"
