#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks every #include "dovra/..." of the product code against the arrows that
# docs/architecture.md allows (its block between "<!-- include rules -->" and
# "<!-- end of include rules -->"), and that only the Qt folders include Qt.
#   Usage: check-includes.sh SOURCE-DIR
# A folder is a top-level folder, or its qt/ or win32/ part; a header belongs to the folder whose
# include/dovra/ holds it (version.h, made by the build, to base). tests/ may include anything.
set -euo pipefail

cd "$1"
page=docs/architecture.md
[ -f "$page" ] || { echo "no $page"; exit 1; }

declare -A allowed=() qt=() owner=([version.h]=base)
rules="$(sed -n '/<!-- include rules -->/,/<!-- end of include rules -->/p' "$page" |
  grep -E '^[a-z0-9/]+ +(->|Qt)' || true)"
[ -n "$rules" ] || { echo "$page has no include rules block"; exit 1; }
while read -r from arrow rest; do
  if [ "$arrow" = "->" ]; then
    for to in $rest; do
      if [ "$to" = Qt ]; then qt[$from]=1; else allowed["$from $to"]=1; fi
    done
  fi
  allowed["$from $from"]=1
done <<<"$rules"

folder_of() {  # a file's folder: top, or top/qt, top/win32
  local top="${1%%/*}" rest="${1#*/}"
  case "$rest" in
    qt/* | win32/*) echo "$top/${rest%%/*}" ;;
    *) echo "$top" ;;
  esac
}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard '*.cpp' '*.h' '*.h.in' '*.def' |
    grep -v '^tests/')
else
  mapfile -t files < <(find . -path './build*' -prune -o -path './out' -prune -o \
    -path './tests' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' -o -name '*.def' \) \
    -print | sed 's#^\./##')
fi
for file in "${files[@]}"; do
  case "$file" in
    */include/dovra/*) owner[$(basename "$file")]="$(folder_of "$file")" ;;
  esac
done

wrong=()
for file in "${files[@]}"; do
  from="$(folder_of "$file")"
  while IFS=: read -r line text; do
    header="$(sed -E 's/.*#include "dovra\/([^"]+)".*/\1/' <<<"$text")"
    header="$(basename "$header")"
    to="${owner[$header]:-}"
    if [ -z "$to" ]; then
      wrong+=("$file:$line: dovra/$header is no folder's header")
    elif [ -z "${allowed["$from $to"]:-}" ]; then
      wrong+=("$file:$line: $from includes $to (dovra/$header), an arrow $page does not draw")
    fi
  done < <(grep -n -E '^ *# *include "dovra/' "$file" || true)
  if [ -z "${qt[$from]:-}" ] && grep -q -E '^ *# *include <Q' "$file"; then
    wrong+=("$file: $from includes Qt, which only the folders marked Qt in $page may")
  fi
done
if [ "${#wrong[@]}" -gt 0 ]; then
  printf '%s\n' "${wrong[@]}"
  exit 1
fi
echo "${#files[@]} files include only what $page allows"
