#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes pictures of dovra-reader as a user sees it, in Japanese and in English: the download
# dialog part-way through a download from the simulated logger, the confirmation after a whole
# download, and the message shown when no logger is connected.
# Needs Xvfb, openbox, xdotool, ImageMagick and a Japanese font (fonts-vlgothic).
# Usage: tools/screenshot.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
out="${2:-$here/docs}"
# shellcheck source=tools/virtual-desktop.sh
source "$here/tools/virtual-desktop.sh"
mkdir -p "$out"
start_virtual_desktop 800x500

# Answers the Save-As dialog with a path.
answer_save_as() {
  local id
  id=$(wait_window 'Save|保存|DOVRA_memory')
  xdotool windowfocus "$id"
  sleep 0.2
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key Return
  # The file does not exist yet: confirm that it should be created (Yes is the default).
  id=$(wait_window '^DOVRA Reader$')
  xdotool windowfocus "$id"
  sleep 0.2
  xdotool key Return
}

# The program's windows only: the bounding box of what differs from the background.
shot() {
  sleep 0.3
  import -window root "$work/root.png"
  convert "$work/root.png" -trim +repage -bordercolor '#3a6ea5' -border 12 "$1"
  echo "saved $1"
}

"$build/bin/dovra-sim" --generate 7 --link "$work/tty" --timeout 300 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done

# Starts the program in language $1 with the given port, on a history and settings of its own
# (each language's confirmation then shows its new nights).
start_reader() {
  DOVRA_LANG="$1" DOVRA_D2XX_PORTS="$2" DOVRA_STORE="$work/nights-$1.sqlite3" \
    XDG_CONFIG_HOME="$work/config" "$build/bin/dovra-reader" &
  reader=$!
  pids+=($reader)
}

for lang in ja en; do
  # 1. Part-way through a download from the simulator.
  start_reader "$lang" "$work/tty"
  answer_save_as "$work/DOVRA_memory-$lang.csv"
  wait_window 'DOVRA Reader \[version' >/dev/null
  sleep 5
  shot "$out/download-dialog-$lang.png"
  # 2. The confirmation once the file is written.
  wait_window '^DOVRA Reader$' 600 >/dev/null
  shot "$out/saved-$lang.png"
  kill "$reader" 2>/dev/null || true

  # 3. No logger connected: the device message.
  start_reader "$lang" "$work/no-such-port"
  answer_save_as "$work/none-$lang.csv"
  wait_window '^DOVRA Reader$' >/dev/null
  shot "$out/device-message-$lang.png"
  kill "$reader" 2>/dev/null || true
done
