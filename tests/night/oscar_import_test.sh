#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One exported OSCAR file opened by OSCAR 1.4 itself, through its oximetry import with a fresh
# profile: OSCAR must take it and start its session at the recording's first record. Skips
# (status 77) with the reason where OSCAR or the X tools are not installed. A machine too busy
# for the import's pauses gets two more tries with longer ones.
# Usage: oscar_import_test.sh DOVRA_CLI SOURCE_DIR WORKDIR
set -u
cli=$1 source=$2 work=$3
for tool in OSCAR Xvfb openbox xdotool import awk zcat; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (apt-get install oscar xvfb openbox xdotool imagemagick)"
    exit 77
  fi
done
rm -rf "$work" && mkdir -p "$work" || exit 1
"$cli" export "$source/samples/sample-night.bin" --oscar "$work/oscar" || exit 1
dat="$work/oscar/dovra-20250314-224000.dat"
# OSCAR runs with TZ=UTC, so the logger's local clock reads as UTC.
expected=$(($(TZ=UTC date -d '2025-03-14 22:40:00' +%s) * 1000))

# A display number that no X server uses, starting from one of our own so that two runs at
# once rarely meet.
free_display() {
  local n
  for n in $(seq $((200 + $$ % 300)) 599); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      echo ":$n"
      return
    fi
  done
  echo ":599"
}

for slow in 1 2 3; do
  display=$(free_display)
  got=$(OSCAR_SLOW=$slow "$source/tools/oscar-import.sh" "$dat" "$work/try$slow" "$display")
  if [ "$got" = "$expected" ]; then
    echo "OSCAR imported $dat with its session starting at $got ms (2025-03-14 22:40:00)"
    exit 0
  fi
  if [ -n "$got" ]; then
    echo "FAILED: OSCAR started the session at $got ms, not $expected"
    exit 1
  fi
  echo "try $slow: OSCAR imported nothing on display $display (log: $work/try$slow/oscar.log)"
done
echo "FAILED: OSCAR did not import $dat"
exit 1
