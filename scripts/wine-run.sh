#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program under Wine for the tests: what CTest runs the
# cross-built tests with, and what the Linux build's comparison with the
# Windows encoder starts it through.
#
#   scripts/wine-run.sh <wine64> <program.exe> [argument...]
#
# Wine now and then fails to start a program on a loaded machine: it exits 1
# and nothing at all is printed, not even by a program that always prints. Only
# that is retried, up to twice; any other failure is the program's and stands.
# Each retry is told on standard error and, when CARROWICK_WINE_RETRY_LOG names
# a file, added to it as one line, so the run can say how many there were.
#
# The program's standard output and error go to a file that is shown as it
# grows, not to a pipe: Wine's own background processes, started with the
# first program of a session, inherit them and would hold a pipe open.
set -uo pipefail

wine="$1"
shift
printed="$(mktemp)"
trap 'rm -f "$printed"' EXIT
attempts=3
for ((attempt = 1; attempt <= attempts; attempt++)); do
  : >"$printed"
  "$wine" "$@" >"$printed" 2>&1 &
  program=$!
  tail -s 0.1 -n +1 -f --pid="$program" "$printed" &
  shown=$!
  rc=0
  wait "$program" || rc=$?
  wait "$shown"
  if [ "$rc" -ne 1 ] || [ -s "$printed" ] || [ "$attempt" -eq "$attempts" ]; then
    exit "$rc"
  fi
  echo "wine-run: Wine exited 1 without output starting $1; starting it again" >&2
  if [ -n "${CARROWICK_WINE_RETRY_LOG:-}" ]; then
    echo "$*" >>"$CARROWICK_WINE_RETRY_LOG"
  fi
done
