#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes a picture of the Windows program's download dialog under Wine, part-way through a
# download from the fake Ftd2xx.dll, for the README. Needs a Windows build tree with its tests
# (./dev.sh test makes build-win), Xvfb, xdotool and ImageMagick.
# Usage: tools/windows-screenshot.sh [BUILD_DIR] [PICTURE]
set -euo pipefail

source="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$source/build-win}" && pwd)"
picture="${2:-$source/docs/windows-dialog.png}"
export WINE_RUN="$source/tools/wine-run.sh"
export PREFIX="$build/wineprefix"
WINDOW_TEXTS="$(printf 'Z:%s' "${build//\//\\}")\\tests\\win32\\window_texts.exe"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/dovra-win-shot.XXXXXX")"
# shellcheck source=../tests/win32/e2e_lib.sh
source "$source/tests/win32/e2e_lib.sh"
trap 'e2e_cleanup; rm -rf "$WORK"' EXIT

readonly kShownBytes=70000
mkdir -p "$WORK/program" "$(dirname "$picture")"
cp "$build/bin/DOVRA Reader.exe" "$build/fake_d2xx/complete/Ftd2xx.dll" "$WORK/program/"
# The logger sends this much of its memory and then keeps quiet, so the dialog holds still.
head -c "$kShownBytes" "$source/samples/sample-memory.bin" >"$WORK/partial.bin"

e2e_start_screen
e2e_start_program "$WORK/program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$WORK/partial.bin")"
e2e_answer_save_as "$WORK/DOVRA_memory.csv"
# The program asks before it creates the new file: Yes.
prompt="$(e2e_wait_window '(は存在しません|does not exist)')"
e2e_click 6 "$prompt"
listing="$(e2e_wait_dialog_showing "$kShownBytes")"
# Out of the picture, and a moment for the last repaint.
xdotool mousemove 1000 750
sleep 1
read -r x y width height < <(printf '%s\n' "$listing" | awk '$1 == "window" { print $5, $6, $7, $8 }')
import -window root -crop "${width}x${height}+${x}+${y}" +repage "$picture"
echo "saved $picture (${width}x${height})"
