#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Remakes the PNG icons of both desktop programs from their SVGs, in the sizes desktops ask for
# (16-256 px), so that no SVG plug-in of Qt is needed to show them. Needs rsvg-convert
# (librsvg2-bin) and ImageMagick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sizes=(16 24 32 48 64 128 256)
for icon in "app/qt/icons/dovra-reader" "viewer/icons/dovra-view"; do
  for size in "${sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" "$here/$icon.svg" |
      convert - -strip "PNG32:$here/$icon-$size.png"
  done
  identify "$here/$icon"-*.png
done
