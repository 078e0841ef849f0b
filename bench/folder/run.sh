#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times "Add folder…" on a tree of 10,000 WAV files (and 100,000), into an
# unsorted and a sorted list shown in a list view, and prints the medians.
# Usage: bench/folder/run.sh [build folder, default build]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
LC_ALL=${LC_ALL:-en_US.UTF-8} QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
    "$build/bin/bench_addfolder"
