#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What dovra-cli makes of the sample memories - the CSV (convert), summary --json, the timeline
# and the OSCAR files (export), the EDF+ files (export --edf), and what the history says of
# them (import, then nights and nights --json) - against the SHA-256 digests of the Linux
# build's files in tests/data/sample_outputs.sha256: every system's build writes the same bytes.
# Usage: sample_outputs.sh check|record SOURCE_DIR WORK_DIR [--with=PARTS] CLI...
#   PARTS   what this build has beside the rest, comma-separated: history, edf (a build without
#           them checks the other files)
#   CLI...  the command that runs dovra-cli; under Wine: tools/wine-run.sh PREFIX dovra-cli.exe
#   record  writes the digests from this build, after an intended change (on Linux, with both)
set -euo pipefail

mode="$1"
source="$(cd "$2" && pwd)"
work="$3"
shift 3
with_history=0 with_edf=0
if [[ "${1:-}" == --with=* ]]; then
  [[ ",${1#--with=}," == *,history,* ]] && with_history=1
  [[ ",${1#--with=}," == *,edf,* ]] && with_edf=1
  shift
fi
digests="$source/tests/data/sample_outputs.sha256"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# Relative paths, which mean the same under Wine as on Linux.
for sample in sample-memory sample-night; do
  cp "$source/samples/$sample.bin" .
  mkdir "$sample"
  "$@" convert "$sample.bin" "$sample/memory.csv"
  "$@" summary --json "$sample.bin" >"$sample/summary.json"
  "$@" export "$sample.bin" --timeline "$sample/timeline.csv" --oscar "$sample/oscar" >/dev/null
  if [ "$with_edf" -eq 1 ]; then
    "$@" export "$sample.bin" --edf "$sample/edf" >/dev/null
  fi
  if [ "$with_history" -eq 1 ]; then
    # The store itself holds the import's time: what the commands say of it is compared (the
    # import's line is a message, whose line end is the system's own).
    mkdir "$sample/history"
    "$@" import --store "$sample.sqlite3" "$sample.bin" | tr -d '\r' >"$sample/history/import.txt"
    "$@" nights --store "$sample.sqlite3" >"$sample/history/nights.txt"
    "$@" nights --store "$sample.sqlite3" --json >"$sample/history/nights.json"
  fi
done
find sample-memory sample-night -type f | LC_ALL=C sort | xargs sha256sum >actual.sha256

if [ "$mode" = record ]; then
  if [ "$with_history" -ne 1 ] || [ "$with_edf" -ne 1 ]; then
    echo "record needs a build with the history and EDF+ (--with=history,edf)" >&2
    exit 2
  fi
  cp actual.sha256 "$digests"
  echo "recorded $digests"
  exit 0
fi
# The digests of the parts that this build has.
expected="$(cat "$digests")"
[ "$with_edf" -eq 1 ] || expected="$(grep -v '/edf/' <<<"$expected")"
[ "$with_history" -eq 1 ] || expected="$(grep -v '/history/' <<<"$expected")"
if ! diff -u <(echo "$expected") actual.sha256; then
  echo "FAILED: the outputs differ from the Linux build's (tests/data/sample_outputs.sha256)." >&2
  echo "After an intended change, on Linux: $0 record $source $work $*" >&2
  exit 1
fi
echo "the outputs of both samples are the Linux build's, byte for byte"
