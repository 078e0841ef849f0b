#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the file list's big operations at 10,000 and 100,000 files under a real
# locale and C.UTF-8, and prints the medians and the ratios.
# Usage: bench/filelist/run.sh [build folder, default build] [locale ...]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/bench_filelist" "$@"
