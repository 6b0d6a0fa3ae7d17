#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows zip as a user gets it, after `cpack -G ZIP` made it from this build tree:
#   contents        exactly the files of zip_contents.txt, the texts as in the source tree in
#                   UTF-8 with a byte-order mark and CR LF line ends
#   whole_download  the program unpacked from the zip does a whole download under Wine (the
#                   Windows program's own end-to-end case, tests/win32/program_test.sh)
#   third_party     every static library that the linker took into a program (from its map,
#                   MAP...) is named in the zip's THIRD-PARTY.txt, but the tree's own
# Usage: zip_test.sh CASE PACKAGE.zip BUILD_DIR SOURCE_DIR [MAP...]
set -euo pipefail

case_name="$1"
zip="$2"
build="$3"
source="$4"
shift 4
work="$(mktemp -d "${TMPDIR:-/tmp}/dovra-zip-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/packaging/test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh"

[ -f "$zip" ] || fail "no package $zip"
top="$(basename "$zip" .zip)"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
unpacked="$work/unpacked/$top"

case "$case_name" in
  contents)
    (cd "$work/unpacked" && find . -type f | sed 's|^\./||' | sort) >"$work/actual"
    grep -v -e '^#' -e '^$' "$source/tests/packaging/zip_contents.txt" |
      sed "s|^DOVRA-Reader-VERSION-win64/|$top/|" | sort >"$work/expected"
    diff -u "$work/expected" "$work/actual" || fail "the zip's files differ from zip_contents.txt"
    version="${top#DOVRA-Reader-}"
    version="${version%-win*}"
    # Each text as Windows users read it (UTF-8 with a byte-order mark, CR LF line ends), with
    # the words of its source.
    while read -r name from; do
      text="$unpacked/$name"
      [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
        fail "$name does not start with UTF-8's byte-order mark"
      [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l <"$text")" ] ||
        fail "$name has line ends without CR"
      [ "$(tail -c 2 "$text" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
        fail "$name does not end with a line end"
      tail -c +4 "$text" | tr -d '\r' >"$work/text"
      if [ "$from" = CHANGELOG.md ]; then
        grep -q -x "Version $version, [0-9-]*" "$work/text" ||
          fail "CHANGELOG.txt has no entry for version $version"
      else
        sed "s/@PROJECT_VERSION@/$version/g" "$source/$from" | cmp -s - "$work/text" ||
          fail "$name is not the text of $from"
      fi
    done <<'TEXTS'
README.txt packaging/windows/README.txt
LICENSE.txt LICENSE
THIRD-PARTY.txt packaging/windows/THIRD-PARTY.txt
Ftd2xx.txt packaging/windows/Ftd2xx.txt
CHANGELOG.txt CHANGELOG.md
TEXTS
    grep -q 'C:\\Windows\\System32' "$unpacked/Ftd2xx.txt" ||
      fail "Ftd2xx.txt does not say where the DLL is"
    echo "contents: as in zip_contents.txt, the texts as Windows users read them"
    ;;
  third_party)
    [ "$#" -gt 0 ] || fail "no link map given"
    for map in "$@"; do
      [ -f "$map" ] || fail "no link map $map"
      # The archives of the map's first section, "Archive member included to satisfy reference
      # by file (symbol)": a line "ARCHIVE(MEMBER)" for each member taken into the program.
      sed -n '/^Archive member included/,/^\(Discarded input sections\|Memory Configuration\)/p' \
        "$map" | sed -n 's/^\([^ ]*\.a\)(.*$/\1/p' | sort -u >"$work/archives"
      [ -s "$work/archives" ] || fail "$map lists no archive member"
      while read -r archive; do
        full="$(cd "$build" && realpath -m "$archive")"
        case "$full" in "$build"/*) continue ;; esac  # the tree's own libraries
        grep -q -F "$(basename "$archive")" "$unpacked/THIRD-PARTY.txt" ||
          fail "THIRD-PARTY.txt does not name $(basename "$archive") ($full), linked into $(basename "$map" .map)"
        echo "$(basename "$map" .map): $(basename "$archive") is named"
      done <"$work/archives"
    done
    ;;
  whole_download)
    DOVRA_PROGRAM_EXE="$unpacked/DOVRA Reader.exe" \
      bash "$source/tests/win32/program_test.sh" whole_download "$build" "$source"
    ;;
  *)
    echo "no case $case_name" >&2
    exit 2
    ;;
esac
