#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the picture of dovra-view's history of nights under Xvfb, on a store: in English on a
# 1500x950 screen by default, DOVRA_LANG=ja in Japanese (history-window-ja.png), SCREEN=1366x768
# on a smaller screen (history-window-1366x768.png).
# Needs Xvfb, openbox, xdotool and ImageMagick.
# Usage: [DOVRA_LANG=ja] [SCREEN=WxH] tools/history-screenshot.sh STORE [NIGHT_ID] [BUILD_DIR] [OUT_DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
store="$1"
night="${2:-}"
build="${3:-$here/build}"
out="${4:-$here/docs}"
# shellcheck source=tools/virtual-desktop.sh
source "$here/tools/virtual-desktop.sh"
lang="${DOVRA_LANG:-en}"
screen="${SCREEN:-1500x950}"
name=history-window
if [[ "$lang" != en ]]; then name+="-$lang"; fi
if [[ "$screen" != 1500x950 ]]; then name+="-$screen"; fi
mkdir -p "$out"
start_virtual_desktop "$screen"

args=(--store "$store")
if [[ -n "$night" ]]; then args+=(--night "$night"); fi
DOVRA_LANG="$lang" "$build/bin/dovra-view" "${args[@]}" &
viewer=$!
id=$(wait_window 'DOVRA Viewer')
sleep 1.5
import -window "$id" "$out/$name.png"
kill "$viewer"
echo "wrote $out/$name.png"
