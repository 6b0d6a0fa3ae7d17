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
work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
pids=()

cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$out"
Xvfb "$display" -screen 0 800x500x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A plain background and a window manager, so the windows have their title bars.
xsetroot -solid '#3a6ea5' 2>/dev/null || true
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# Waits for a window whose title matches ($2 tenths of a second at most, 100 if not given), and
# prints its id.
wait_window() {
  for _ in $(seq "${2:-100}"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window named '$1' appeared" >&2
  return 1
}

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

# Starts the program in language $1 with the given port.
start_reader() {
  DOVRA_LANG="$1" DOVRA_D2XX_PORTS="$2" "$build/bin/dovra-reader" &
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
