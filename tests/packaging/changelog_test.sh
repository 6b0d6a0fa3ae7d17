#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A text made from CHANGELOG.md holds its items whole, in order, each once: none split at a ";"
# (CMake's list separator) or joined to the next, the Linux version's own items ("[Linux] ")
# left out of the Windows changelog and unmarked elsewhere.
# Usage: changelog_test.sh KIND FILE CHANGELOG.md
#   KIND  debian (the Debian changelog), appstream (a metainfo file), windows (CHANGELOG.txt)
set -euo pipefail

kind="$1"
made="$2"
changelog="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/dovra-changelog-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
[ -f "$made" ] || fail "no $made"

# CHANGELOG.md's items, one a line, their lines joined by a space; "L " in front of the Linux
# version's own, "A " of the others.
awk '
  function flush() { if (item != "") print item; item = "" }
  /^## / { flush(); inside = 1; next }
  inside && /^- / { flush(); item = substr($0, 3)
                    item = (substr(item, 1, 8) == "[Linux] ") ? "L " substr(item, 9) : "A " item
                    next }
  inside && /^  / && item != "" { item = item " " substr($0, 3); next }
  inside { flush() }
  END { flush() }' "$changelog" >"$work/items"
[ -s "$work/items" ] || fail "no items in $changelog"

# The items the made text should hold, and those it holds, in the same form.
case "$kind" in
  debian)
    sed 's/^. //' "$work/items" >"$work/expected"
    awk '
      function flush() { if (item != "") print item; item = "" }
      /^  \* / { flush(); item = substr($0, 5); next }
      /^    / && item != "" { item = item " " substr($0, 5); next }
      { flush() }
      END { flush() }' "$made" >"$work/actual"
    ;;
  appstream)
    sed 's/^. //' "$work/items" >"$work/expected"
    sed -n 's|^ *<li>\(.*\)</li>$|\1|p' "$made" |
      sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\&/g' >"$work/actual"
    ;;
  windows)
    sed -n 's/^A //p' "$work/items" | tr -d '`' >"$work/expected"
    tail -c +4 "$made" | tr -d '\r' | awk '
      function flush() { if (item != "") print item; item = "" }
      /^  \* / { flush(); item = substr($0, 5); next }
      /^    / && item != "" { item = item " " substr($0, 5); next }
      { flush() }
      END { flush() }' >"$work/actual"
    grep -q -F 'left out here' "$made" || fail "$made does not say that Linux items are left out"
    ;;
  *)
    echo "no kind $kind" >&2
    exit 2
    ;;
esac
diff -u "$work/expected" "$work/actual" >&2 ||
  fail "$made does not hold CHANGELOG.md's items whole (- expected, + made)"
echo "$kind: $(wc -l <"$work/expected") items whole in $made"
