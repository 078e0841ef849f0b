#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Encodes a 10-minute stereo 44.1 kHz 16-bit WAV with zembrel.exe and with the
# lame command line, 5 runs each, alternating, and prints the ratio of the
# median times and each one's peak memory; then zembrel's peak memory for a
# 1-minute and the 10-minute file. Usage: run.sh <build folder>
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=5
zembrel="$build/bin/zembrel.exe"
measure="$build/bin/zembrel_measure"
makewav="$build/bin/zembrel_makewav"
for tool in "$zembrel" "$measure" "$makewav"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
command -v lame >/dev/null || { echo "lame is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$makewav" "$work/ten.wav" 2 44100 600
"$makewav" "$work/one.wav" 2 44100 60

# Same bitrate and the same algorithm quality (3, the default of both). lame's
# command line also runs a ReplayGain analysis by default, which zembrel does
# not: "lame (same work)" turns it off, "lame (defaults)" keeps it.
zem=("$zembrel" -b 128 "$work/ten.wav" "$work/z.mp3")
lame_same=(lame --quiet -b 128 --cbr -q 3 --noreplaygain "$work/ten.wav" "$work/l.mp3")
lame_default=(lame --quiet -b 128 --cbr "$work/ten.wav" "$work/d.mp3")

declare -a tz tl td
mz=0 ml=0 md=0
for ((i = 0; i < runs; i++)); do
  read -r t m < <("$measure" "${zem[@]}"); tz+=("$t"); ((m > mz)) && mz=$m
  read -r t m < <("$measure" "${lame_same[@]}"); tl+=("$t"); ((m > ml)) && ml=$m
  read -r t m < <("$measure" "${lame_default[@]}"); td+=("$t"); ((m > md)) && md=$m
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
z=$(median "${tz[@]}"); l=$(median "${tl[@]}"); d=$(median "${td[@]}")
echo "10-minute stereo 44.1 kHz 16-bit WAV, 128 kbit/s CBR, quality 3, median of $runs:"
printf '  zembrel.exe           %7.3f s  peak %6d KiB\n' "$z" "$mz"
printf '  lame (same work)      %7.3f s  peak %6d KiB   zembrel/lame = %.3f\n' "$l" "$ml" \
  "$(awk -v a="$z" -v b="$l" 'BEGIN {print a / b}')"
printf '  lame (defaults)       %7.3f s  peak %6d KiB   zembrel/lame = %.3f\n' "$d" "$md" \
  "$(awk -v a="$z" -v b="$d" 'BEGIN {print a / b}')"

read -r _ m1 < <("$measure" "$zembrel" -b 128 "$work/one.wav" "$work/o.mp3")
read -r _ m10 < <("$measure" "${zem[@]}")
echo "zembrel.exe peak memory: 1 minute $m1 KiB, 10 minutes $m10 KiB" \
  "(ratio $(awk -v a="$m10" -v b="$m1" 'BEGIN {printf "%.2f", a / b}'))"
