#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The batch run against starting the encoder directly: per-file overhead and ratio.
# Usage: run.sh BUILD_FOLDER [ENCODER [FILES [ROUNDS]]]; the encoder defaults
# to the bundled BUILD_FOLDER/bin/zembrel.exe.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
encoder=${2:-$build/bin/zembrel.exe}
if [ ! -x "$encoder" ]; then
  echo "run.sh: no encoder at $encoder (build zembrel.exe or pass a path)" >&2
  exit 1
fi
exec "$build/bin/bench_batchrun" "$encoder" "${3:-50}" "${4:-3}"
