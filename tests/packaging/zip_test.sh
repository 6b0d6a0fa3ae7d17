#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows zip as a user gets it, after `cpack -G ZIP` made it from this build tree:
#   contents        exactly the files of zip_contents.txt, the texts as in the source tree
#   whole_download  the program unpacked from the zip does a whole download under Wine (the
#                   Windows program's own end-to-end case, tests/win32/program_test.sh)
# Usage: zip_test.sh CASE PACKAGE.zip BUILD_DIR SOURCE_DIR
set -euo pipefail

case_name="$1"
zip="$2"
build="$3"
source="$4"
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
    cmp "$source/LICENSE" "$unpacked/LICENSE.txt" || fail "LICENSE.txt is not the licence"
    cmp "$source/README.md" "$unpacked/README.txt" || fail "README.txt is not the README"
    grep -q 'C:\\Windows\\System32' "$unpacked/Ftd2xx.txt" ||
      fail "Ftd2xx.txt does not say where the DLL is"
    echo "contents: as in zip_contents.txt"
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
