#!/usr/bin/env bash
# Renders the SVG icon at the sizes Windows asks for (16, 32, 48 and 256 px) and packs them into
# one .ico: an ICONDIR, one entry a size, then the PNG images (Windows reads PNG icons since Vista).
# Usage: make-icon.sh RSVG_CONVERT ICON.svg OUT.ico
set -euo pipefail
rsvg=$1 svg=$2 ico=$3
sizes=(16 32 48 256)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Little-endian integers as raw bytes.
bytes() {
  local value=$1 count=$2 i
  for ((i = 0; i < count; i++)); do
    printf "\\$(printf '%03o' $(((value >> (8 * i)) & 255)))"
  done
}

for size in "${sizes[@]}"; do
  "$rsvg" --width "$size" --height "$size" --format png --output "$work/$size.png" "$svg"
done

{
  bytes 0 2
  bytes 1 2 # an icon, not a cursor
  bytes ${#sizes[@]} 2
  offset=$((6 + 16 * ${#sizes[@]}))
  for size in "${sizes[@]}"; do
    length=$(stat -c %s "$work/$size.png")
    bytes $((size & 255)) 1 # 256 is written as 0
    bytes $((size & 255)) 1
    bytes 0 1 # no palette
    bytes 0 1
    bytes 1 2 # planes
    bytes 32 2 # bits a pixel
    bytes "$length" 4
    bytes "$offset" 4
    offset=$((offset + length))
  done
  for size in "${sizes[@]}"; do
    cat "$work/$size.png"
  done
} >"$work/icon.ico"
mv "$work/icon.ico" "$ico"
