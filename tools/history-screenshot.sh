#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the picture of dovra-view's history of nights under Xvfb, in English, on a store.
# Needs Xvfb, openbox, xdotool and ImageMagick.
# Usage: tools/history-screenshot.sh STORE [NIGHT_ID] [BUILD_DIR] [OUT_DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
store="$1"
night="${2:-}"
build="${3:-$here/build}"
out="${4:-$here/docs}"
# shellcheck source=tools/virtual-desktop.sh
source "$here/tools/virtual-desktop.sh"
mkdir -p "$out"
start_virtual_desktop 1500x950

args=(--store "$store")
if [[ -n "$night" ]]; then args+=(--night "$night"); fi
DOVRA_LANG=en "$build/bin/dovra-view" "${args[@]}" &
viewer=$!
id=$(wait_window 'History')
sleep 1.5
import -window "$id" "$out/history-window.png"
kill "$viewer"
echo "wrote $out/history-window.png"
