#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Many short files through the real window beside `xargs -P N`: 1,000 files of
# 0.1 s with 15 at once, then 10,000 files of 1 s with 8 at once. Under Xvfb
# when it is installed, offscreen otherwise.
# Usage: run.sh BUILD_FOLDER [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-3}
for tool in "$build/bin/carrowick" "$build/bin/zembrel.exe" "$build/bin/bench_window"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
command -v xargs >/dev/null || { echo "xargs is not installed" >&2; exit 1; }
display=()
if command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  display=(--display ":$n")
fi
bench=("$build/bin/bench_window" "$build/bin/carrowick" "$build/bin/zembrel.exe")
"${bench[@]}" --files 1000 --seconds 0.1 --jobs 15 --rounds "$rounds" "${display[@]}"
echo
"${bench[@]}" --files 10000 --seconds 1 --jobs 8 --rounds "$rounds" "${display[@]}"
