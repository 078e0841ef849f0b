#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The power-off's look for another copy's run beside 0, 1,000 and 50,000 old reports.
# Usage: run.sh BUILD_FOLDER [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
exec "$build/bin/bench_otherrun" "${2:-21}"
