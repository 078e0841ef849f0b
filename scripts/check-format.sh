#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the project's C and C++ files follow .clang-format, with the
# clang-format of Debian 12 (14), so that every machine formats alike.
# Usage: scripts/check-format.sh [--fix]   (--fix formats the files in place)
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" >/dev/null || {
  echo "check-format: $format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
}

# The files git knows; outside a git checkout, every such file outside the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sort)
fi

if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

bad=()
for f in "${files[@]}"; do
  "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: ${#bad[@]} of ${#files[@]} files do not follow .clang-format:" >&2
  for f in "${bad[@]}"; do
    echo "--- $f" >&2
    "$format" "$f" | diff -u "$f" - | head -40 >&2 || true
  done
  echo "check-format: scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} files follow .clang-format"
