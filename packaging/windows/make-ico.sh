#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws an SVG at the sizes Windows asks of a program's icon and packs them
# into one .ico file, each size as a PNG (Windows Vista and later read them).
#
#   packaging/windows/make-ico.sh <icon.svg> <out.ico> [size...]
set -euo pipefail

svg="$1"
out="$2"
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 20 24 32 40 48 64 256)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Little-endian numbers as bytes.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" -f png -o "$work/$size.png" "$svg"
done

{
  # The header: reserved, type 1 (icon), the number of images.
  le16 0
  le16 1
  le16 ${#sizes[@]}
  offset=$((6 + 16 * ${#sizes[@]}))
  for size in "${sizes[@]}"; do
    length=$(stat -c %s "$work/$size.png")
    # Width and height (0 stands for 256), no palette, reserved, one plane, 32 bits.
    printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size & 255)))\\x00\\x00"
    le16 1
    le16 32
    le32 "$length"
    le32 "$offset"
    offset=$((offset + length))
  done
  for size in "${sizes[@]}"; do
    cat "$work/$size.png"
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
