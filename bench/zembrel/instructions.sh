#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Counts the instructions zembrel.exe and the lame command line execute (under
# callgrind, so the count does not depend on the machine's load) encoding a
# 30-second stereo 44.1 kHz 16-bit WAV at -V 2 and at --abr 160 with equal
# settings, and prints each count and the ratio; also lame as it is usually
# run (its ReplayGain analysis on). Writes the table to instructions.txt
# beside this script. Usage: instructions.sh <build folder>
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
zembrel="$build/bin/zembrel.exe"
makewav="$build/bin/zembrel_makewav"
for tool in "$zembrel" "$makewav"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
for tool in lame valgrind; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$makewav" "$work/in.wav" 2 44100 30

# Instructions of one run: callgrind's "Collected" line.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" 2>"$work/cg.log" >/dev/null
  awk '/Collected :/ {print $NF}' "$work/cg.log"
}

{
  echo "30-second stereo 44.1 kHz 16-bit WAV, instructions under callgrind ($(lame --version | head -1 | sed 's/ (.*//'))"
  printf '%-14s %16s %16s %16s %8s %8s\n' mode zembrel "lame (same)" "lame (defaults)" "z/same" "z/deflt"
  for mode in "-V 2" "--abr 160"; do
    read -ra m <<<"$mode"
    # zembrel writes a tag and sets the original bit with -o as lame does; lame's
    # ReplayGain analysis, which zembrel does not do, is off for the same work.
    z=$(count "$zembrel" -o "${m[@]}" "$work/in.wav" "$work/z.mp3")
    s=$(count lame --quiet --noreplaygain "${m[@]}" "$work/in.wav" "$work/s.mp3")
    d=$(count lame --quiet "${m[@]}" "$work/in.wav" "$work/d.mp3")
    printf '%-14s %16s %16s %16s %8.3f %8.3f\n' "$mode" "$z" "$s" "$d" \
      "$(awk -v a="$z" -v b="$s" 'BEGIN {print a / b}')" \
      "$(awk -v a="$z" -v b="$d" 'BEGIN {print a / b}')"
  done
} | tee "$here/instructions.txt"
