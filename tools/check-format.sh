#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every C and C++ file of the tree is laid out as .clang-format has it, and names
# those that are not.   Usage: check-format.sh SOURCE-DIR [CLANG-FORMAT]
# In a git checkout the files are the ones git tracks; elsewhere every one below the folder,
# build trees left out.
set -euo pipefail

cd "$1"
clang_format="${2:-clang-format}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path './build*' -prune -o -path './out' -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print)
fi
unformatted=()
for file in "${files[@]}"; do
  "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ "${#unformatted[@]}" -gt 0 ]; then
  echo "not laid out as .clang-format has it (run: $clang_format -i FILE):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "${#files[@]} files laid out as .clang-format has it"
