# SPDX-License-Identifier: MIT
# Sourced by the screenshot scripts: a private Xvfb screen with openbox on a plain background, a
# scratch folder, clean-up of both on exit, and a wait for a window by its title.
# Usage: source tools/virtual-desktop.sh; start_virtual_desktop WIDTHxHEIGHT

work="$(mktemp -d)"
pids=()

cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_virtual_desktop() {
  local display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  # A plain background and a window manager, so the windows have their title bars.
  xsetroot -solid '#3a6ea5' 2>/dev/null || true
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
}

# Waits for a window whose title matches ($2 tenths of a second at most, 100 if not given), and
# prints its id.
wait_window() {
  local id
  for _ in $(seq "${2:-100}"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window named '$1' appeared" >&2
  return 1
}
