#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Remakes app/win32/dovra-reader.ico, the Windows program's icon group 128, from the program's
# SVG: two images, 32 x 32 and 16 x 16, 16 colours each. Needs ImageMagick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for size in 32 16; do
  convert -background none -density 384 "$here/app/qt/icons/dovra-reader.svg" \
    -resize "${size}x${size}" -colors 16 "PNG8:$work/$size.png"
done
convert "$work/32.png" "$work/16.png" -colors 16 "$here/app/win32/dovra-reader.ico"
identify "$here/app/win32/dovra-reader.ico"
