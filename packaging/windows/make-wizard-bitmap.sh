#!/usr/bin/env bash
# Draws the picture of the installer's and the uninstaller's welcome and finish pages from the
# programs' icon: 164 x 314 pixels (the size those pages show at 100 %), the icon rendered at
# 128 px on a light ground, saved as a 24-bit BMP without alpha (what the pages take).
# Usage: make-wizard-bitmap.sh ICON.svg OUT.bmp      (rsvg-convert and ImageMagick's convert)
set -euo pipefail
svg=$1 bmp=$2
width=164 height=314 icon=128 top=56
ground="#eceff1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rsvg-convert --width "$icon" --height "$icon" --format png --output "$work/icon.png" "$svg"
# BMP3: the plain Windows 3 format, which carries no timestamps, so a rebuild gives the same bytes.
convert -size "${width}x$height" "xc:$ground" "$work/icon.png" \
  -geometry "+$(((width - icon) / 2))+$top" -composite -alpha off -type TrueColor "BMP3:$work/wizard.bmp"
mv "$work/wizard.bmp" "$bmp"
