#!/usr/bin/env bash
# Times the file list's big operations at 10,000 and 100,000 files and prints
# the ratios. Usage: bench/filelist/run.sh [build folder, default build]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/bench_filelist"
