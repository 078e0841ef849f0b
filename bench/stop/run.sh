#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How soon Stop ends the bundled encoder, beside the time the file takes whole.
# Usage: run.sh BUILD_FOLDER [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
exec "$build/bin/bench_stop" "$build/bin/zembrel.exe" "${2:-5}"
