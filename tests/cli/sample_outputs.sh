#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What dovra-cli makes of the sample memories - the CSV (convert), summary --json, the timeline
# and the OSCAR files (export) - against the SHA-256 digests of the Linux build's files in
# tests/data/sample_outputs.sha256: every system's build writes the same bytes.
# Usage: sample_outputs.sh check|record SOURCE_DIR WORK_DIR CLI...
#   CLI...  the command that runs dovra-cli; under Wine: tools/wine-run.sh PREFIX dovra-cli.exe
#   record  writes the digests from this build, after an intended change (on Linux)
set -euo pipefail

mode="$1"
source="$(cd "$2" && pwd)"
work="$3"
shift 3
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
done
find sample-memory sample-night -type f | LC_ALL=C sort | xargs sha256sum >actual.sha256

if [ "$mode" = record ]; then
  cp actual.sha256 "$digests"
  echo "recorded $digests"
  exit 0
fi
if ! diff -u "$digests" actual.sha256; then
  echo "FAILED: the outputs differ from the Linux build's (tests/data/sample_outputs.sha256)." >&2
  echo "After an intended change, on Linux: $0 record $source $work $*" >&2
  exit 1
fi
echo "the outputs of both samples are the Linux build's, byte for byte"
