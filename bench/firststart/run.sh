#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How soon the first encoder starts after Encode is pressed, beside starting it directly.
# Usage: run.sh BUILD_FOLDER [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
exec "$build/bin/bench_firststart" "$build/bin/zembrel.exe" "${2:-21}"
