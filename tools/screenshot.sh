#!/usr/bin/env bash
# Takes pictures of dovra-reader as a user sees it: the download dialog part-way through a
# download from the simulated logger, and the message shown when no logger is connected.
# Needs Xvfb, xdotool, ImageMagick and a Japanese font (./dev.sh deps installs them).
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
# A plain background, so the pictures show only the program's windows.
xsetroot -solid '#3a6ea5' 2>/dev/null || true

# Waits for a window whose title matches, and prints its id.
wait_window() {
  for _ in $(seq 100); do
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
  id=$(wait_window 'Save|保存')
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool key --window "$id" ctrl+a
  xdotool type --window "$id" --delay 5 "$1"
  xdotool key --window "$id" Return
  sleep 0.3
  # The file does not exist yet: confirm that it should be created.
  if id=$(xdotool search --onlyvisible --name 'DOVRA Reader$' 2>/dev/null | head -n 1) && [ -n "$id" ]; then
    xdotool key --window "$id" Return
  fi
}

shot() {
  sleep 0.3
  import -window root -crop 520x260+140+120 +repage "$1"
  echo "saved $1"
}

# 1. Part-way through a download from the simulator.
"$build/bin/dovra-sim" --generate 7 --link "$work/tty" --timeout 120 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done
DOVRA_D2XX_PORTS="$work/tty" LANG=ja_JP.UTF-8 "$build/bin/dovra-reader" &
reader=$!
pids+=($reader)
answer_save_as "$work/DOVRA_memory.csv"
wait_window 'DOVRA Reader \[version' >/dev/null
sleep 4
shot "$out/download-dialog.png"
kill "$reader" 2>/dev/null || true

# 2. No logger connected: the device message.
DOVRA_D2XX_PORTS="$work/no-such-port" "$build/bin/dovra-reader" &
reader=$!
pids+=($reader)
answer_save_as "$work/none.csv"
wait_window '^DOVRA Reader$' >/dev/null
shot "$out/device-message.png"
kill "$reader" 2>/dev/null || true
