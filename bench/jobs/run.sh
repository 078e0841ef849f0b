#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Several files at once: 20 music-like WAV files of 60 s through the batch run
# with 1, 2, 4 and as many files at once as there are processors, next to
# `xargs -P N` starting the same encoder on the same files; wall times and ratios.
# Usage: run.sh BUILD_FOLDER [bench_jobs options: --rounds R, --jobs 1,2,4, ...]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
encoder=$build/bin/zembrel.exe
for tool in "$encoder" "$build/bin/bench_jobs"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
command -v xargs >/dev/null || { echo "xargs is not installed" >&2; exit 1; }
exec "$build/bin/bench_jobs" "$encoder" "$@"
