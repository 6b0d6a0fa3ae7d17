#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the README's pictures of dovra-view: its window on a night under Xvfb and openbox, and
# the overview and a recording's page of its PDF report (through pdftoppm).
# Needs Xvfb, openbox, xdotool, ImageMagick, poppler-utils and a Japanese font (fonts-vlgothic).
# Usage: tools/viewer-screenshot.sh [BUILD_DIR] [OUT_DIR] [NIGHT_FILE] [RECORDING] [ZOOM]
# With ZOOM (a number of + presses on the chart) it takes only the window, as viewer-zoomed.png.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
out="${2:-$here/docs}"
night="${3:-$here/samples/sample-memory.bin}"
recording="${4:-1}"
zoom="${5:-0}"
# shellcheck source=tools/virtual-desktop.sh
source "$here/tools/virtual-desktop.sh"
mkdir -p "$out"
# The window and the report show the file's whole path: a copy in a neutral folder keeps this
# checkout's path out of the pictures.
mkdir "$work/nights"
cp "$night" "$work/nights/"
night="$work/nights/$(basename "$night")"
start_virtual_desktop 1520x880

# 1. The window on the night, the chosen recording selected.
DOVRA_LANG="${DOVRA_LANG:-en}" "$build/bin/dovra-view" "$night" &
pids+=($!)
id=$(wait_window 'DOVRA Viewer')
xdotool windowsize "$id" 1480 820
xdotool windowmove "$id" 10 30
sleep 1
xdotool windowfocus "$id"
sleep 0.5
# The keys start on the chart: Tab to the list, down to the recording, Tab back to the chart.
if [ "$recording" -gt 1 ]; then
  xdotool key Tab
  for _ in $(seq 2 "$recording"); do xdotool key Down; sleep 0.1; done
  xdotool key Tab
fi
name=viewer-window
if [ "$zoom" -gt 0 ]; then
  # Zoom around the middle.
  for _ in $(seq "$zoom"); do xdotool key plus; sleep 0.1; done
  name=viewer-zoomed
fi
sleep 0.8
import -window root "$work/root.png"
convert "$work/root.png" -trim +repage -bordercolor '#3a6ea5' -border 10 "$out/$name.png"
echo "saved $out/$name.png"
[ "$zoom" -gt 0 ] && exit 0

# 2. The report of every recording for a made-up patient: its overview and the chosen
# recording's first page (the one with its key figures; its trace follows on pages of its own).
DOVRA_LANG="${DOVRA_LANG:-en}" XDG_CONFIG_HOME="$work/config" "$build/bin/dovra-view" "$night" \
  --pdf "$work/report.pdf" --patient "Jane Doe" --born 1961-04-02 --patient-id A-123 \
  --referrer "Sleep Clinic, Dr. A. Smith"
pdftoppm -r 90 -png -f 1 -l 1 -singlefile "$work/report.pdf" "$work/overview"
first=0
found=0
for page in $(seq 1 "$(pdfinfo "$work/report.pdf" | awk '/^Pages:/ {print $2}')"); do
  if pdftotext -f "$page" -l "$page" "$work/report.pdf" - | grep -q -e 'Key figures' -e '主な指標'; then
    found=$((found + 1))
    if [ "$found" -eq "$recording" ]; then first=$page; break; fi
  fi
done
[ "$first" -gt 0 ] || { echo "no page of recording $recording in the report" >&2; exit 1; }
pdftoppm -r 90 -png -f "$first" -l "$first" -singlefile "$work/report.pdf" "$work/page"
convert "$work/overview.png" -bordercolor '#b0b0b0' -border 1 "$out/viewer-report-overview.png"
convert "$work/page.png" -bordercolor '#b0b0b0' -border 1 "$out/viewer-report.png"
echo "saved $out/viewer-report-overview.png and $out/viewer-report.png"
