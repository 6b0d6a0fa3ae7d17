#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine in the given prefix, making the prefix on first use. The
# Windows build tree uses it as CMake's cross-compiling emulator: test discovery and ctest run
# every .exe through it.   Usage: wine-run.sh PREFIX [PROGRAM.exe [ARGS...]]
# Without a program it only makes the prefix, so that a build can do that before its test
# programs start (making one takes tens of seconds on a busy machine).
set -euo pipefail

prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEARCH=win64
# Quiet, and no offer to install Mono or Gecko, which no test needs.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A Japanese system, the program's home: ANSI code page 932. Wine takes it from the locale's
# name, so the locale need not be installed.
# (Given through env: bash itself would complain about a locale that is not installed.)
locale="${DOVRA_WINE_LOCALE:-ja_JP.UTF-8}"

# Test programs start in parallel; only one of them may make the prefix.
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      env LC_ALL="$locale" wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$prefix.lock"
fi

[ "$#" -gt 0 ] || exit 0
# Listing a test program's cases (test discovery, while the tree builds) is asked again when
# Wine did not start the program at all: on a busy machine it now and then ends at once with no
# output, and a build must not fail for that. A program that ran prints its list, or its error.
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] || continue
  status=0
  for _ in 1 2 3; do
    if listed="$(env LC_ALL="$locale" wine "$@")"; then
      printf '%s\n' "$listed"
      exit 0
    else
      status=$?
    fi
    if [ -n "$listed" ]; then
      printf '%s\n' "$listed"
      exit "$status"
    fi
    sleep 1
  done
  exit "$status"
done
exec env LC_ALL="$locale" wine "$@"
