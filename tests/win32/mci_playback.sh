#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The preview's real playback under Wine: a PulseAudio server of this test's
# own with a null sink (a real output that plays to nowhere at the real pace),
# Wine's winepulse playing to it, and the sink's monitor recorded meanwhile.
# The Windows test program plays a 440 Hz tone through MCI and checks that
# MCI says it is playing; then the recording must hold that tone.
#
#   mci_playback.sh <test_mciplayback.exe> <emulator...>
#
# Skipped (exit 77) where no PulseAudio server can be started.
set -uo pipefail

program="$1"
shift
dir="$(mktemp -d "${TMPDIR:-/tmp}/carrowick-mci-XXXXXX")"
recorder=""
cleanup() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null
  PULSE_SERVER="$PULSE_SERVER" pulseaudio --kill 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

for tool in pulseaudio parec pactl od; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed: no sound server to play to"
    exit 77
  fi
done

# The server's own folders, apart from every other test's.
export HOME="$dir" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
socket="$dir/pulse-native"
export PULSE_SERVER="unix:$socket"
# Exits by itself a while after its last client, should this test die first.
if ! pulseaudio --daemonize=yes -n --exit-idle-time=20 --disallow-exit=no \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
  --load="module-null-sink sink_name=carrowick_test rate=44100 channels=1" \
  >"$dir/server.log" 2>&1 || [ ! -S "$socket" ]; then
  cat "$dir/server.log"
  echo "SKIP: the sound server did not start"
  exit 77
fi

parec -d carrowick_test.monitor --format=s16le --rate=44100 --channels=1 --raw \
  >"$dir/recorded.raw" 2>"$dir/recorder.log" &
recorder=$!
# The tone plays only once the recording has begun.
for ((i = 0; i < 100; i++)); do
  [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && break
  sleep 0.1
done

CARROWICK_PLAYBACK_DIR="Z:${dir//\//\\}" "$@" "$program"
status=$?
sleep 0.3
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
recorder=""
[ "$status" -eq 0 ] || exit "$status"

# How much of the recording is the tone: its power at 440 Hz (Goertzel, over
# blocks of 0.1 s) against the whole power of each block. The file is a sine
# at half scale, so a block of it has a mean power near 0.125 and a share near
# 1. The recording starts late by a varying part of a second, and a loaded
# machine makes the playback drop out now and then (a block with a dropout is
# no pure tone), so 0.3 s of clean tone is asked for out of the two seconds
# played: silence or noise never gives even one such block.
od -An -v -t d2 -w2 "$dir/recorded.raw" | awk '
  BEGIN { n = 4410; w = 2 * 3.141592653589793 * 440 / 44100; c = 2 * cos(w) }
  {
    x = $1 / 32768; s = x + c * s1 - s2; s2 = s1; s1 = s; e += x * x; i++
    if (i == n) {
      p = (s1 * s1 + s2 * s2 - c * s1 * s2) * 2 / n
      if (e > 0 && p / e > 0.9 && e / n > 0.1) tone++
      blocks++; s1 = s2 = e = i = 0
    }
  }
  END {
    printf "mci_playback: %d of %d blocks of 0.1 s recorded from the sink hold the 440 Hz tone\n", tone, blocks
    exit tone >= 3 ? 0 : 1
  }'
