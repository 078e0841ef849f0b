#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program under Wine for the tests: what CTest runs the
# cross-built tests with, and what the Linux build's comparison with the
# Windows encoder starts it through.
#
#   scripts/wine-run.sh <wine64> <program.exe> [argument...]
#
# Wine now and then fails to start a program on a loaded machine: it exits 1
# and nothing at all is printed, not even by a program that always prints. A
# program started by the one under test can fail the same way (3 runs in 2,400
# with 24 at once on 15 busy cores): its address space had something where
# Wine puts its shared user data, Wine says "failed to map the shared user
# data", and CreateProcess fails with ERROR_INTERNAL_ERROR. Wine's errors on
# its memory are turned on to see that. Only these two are retried, up to
# twice; any other failure is the program's and stands.
# Each retry is told on standard error and, when CARROWICK_WINE_RETRY_LOG names
# a file, added to it as one line, so the run can say how many there were.
#
# The program's standard output and error go to a file that is shown as it
# grows, not to a pipe: Wine's own background processes, started with the
# first program of a session, inherit them and would hold a pipe open.
set -uo pipefail

wine="$1"
shift
export WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+virtual"
wineFault='failed to map the shared user data'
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
  if [ "$rc" -eq 0 ] || [ "$attempt" -eq "$attempts" ]; then
    exit "$rc"
  fi
  if [ "$rc" -eq 1 ] && [ ! -s "$printed" ]; then
    echo "wine-run: Wine exited 1 without output starting $1; starting it again" >&2
  elif grep -qF "$wineFault" "$printed"; then
    echo "wine-run: Wine could not lay out a process's memory running $1; starting it again" >&2
  else
    exit "$rc"
  fi
  if [ -n "${CARROWICK_WINE_RETRY_LOG:-}" ]; then
    echo "$*" >>"$CARROWICK_WINE_RETRY_LOG"
  fi
done
