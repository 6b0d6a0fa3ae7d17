#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/check-includes.sh on a small tree with the project's include rules: it passes while every
# include follows an arrow, and names a planted include against the arrows and a planted Qt
# include below the user interfaces.   Usage: planted_include_test.sh SOURCE-DIR
set -euo pipefail

source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/docs" "$work/base/include/dovra" "$work/store/include/dovra" "$work/night"
cp "$source_dir/docs/architecture.md" "$work/docs/"
echo '#pragma once' >"$work/base/include/dovra/result.h"
echo '#pragma once' >"$work/store/include/dovra/store.h"
printf '#include "dovra/result.h"\n#include "dovra/store.h"\n' >"$work/store/store.cpp"

"$source_dir/tools/check-includes.sh" "$work" >"$work/out" 2>&1 ||
  fail "a tree whose includes follow the arrows was refused: $(cat "$work/out")"

printf '// a wrong arrow\n#include "dovra/store.h"\n' >"$work/base/planted.cpp"
printf '#include <QString>\n' >"$work/night/planted_qt.cpp"
if "$source_dir/tools/check-includes.sh" "$work" >"$work/out" 2>&1; then
  fail "the planted includes were let through: $(cat "$work/out")"
fi
grep -q '^base/planted.cpp:2: base includes store (dovra/store.h)' "$work/out" ||
  fail "the planted include is not named: $(cat "$work/out")"
grep -q '^night/planted_qt.cpp: night includes Qt' "$work/out" ||
  fail "the planted Qt include is not named: $(cat "$work/out")"
echo "a planted wrong include and a planted Qt include are named"
