#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it, after `cpack -G DEB` made it from this build tree:
#   lintian     no error or warning from lintian
#   contents    exactly the files of deb_contents.txt, and the control fields and scripts
#   unpacked    unpacked with dpkg-deb -x and moved elsewhere (any prefix), its programs run:
#               --version, and a whole download through its dovra-sim and its driver library
#   metainfo    the AppStream file passes appstreamcli validate and names this release
# Usage: deb_test.sh CASE PACKAGE.deb VERSION [made|missing]
#   the last: whether the build made the man pages (help2man found); exit 77: skipped
set -euo pipefail
shopt -s extglob

case_name="$1"
deb="$2"
version="$3"
man_pages="${4:-made}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/dovra-deb-test.XXXXXX")"
sim=""
cleanup() {
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=tests/packaging/test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh"

[ -f "$deb" ] || fail "no package $deb"

unpack() {
  dpkg-deb -x "$deb" "$work/root"
}

case_lintian() {
  command -v lintian >/dev/null || skip "lintian is not installed"
  [ "$man_pages" = made ] || skip "help2man is not installed: the package lacks its man pages"
  # Informational tags are shown, not failed on; the overrides file says why each one left
  # over is there.
  lintian --info --display-info --tag-display-limit 0 --fail-on error,warning "$deb" ||
    fail "lintian reports errors or warnings (above)"
  echo "lintian: no errors, no warnings"
}

case_contents() {
  [ "$man_pages" = made ] || skip "help2man is not installed: the package lacks its man pages"
  # Files and links with their modes and owners; directories follow from them.
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k 3 >"$work/actual"
  grep -v -e '^#' -e '^$' "$here/deb_contents.txt" | sort -k 3 >"$work/expected"
  diff -u "$work/expected" "$work/actual" || fail "the package's files differ from deb_contents.txt"

  local field
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = dovra-reader ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
  # Dependencies from the programs' shared libraries, the font as a recommendation.
  names() { field "$1" | tr ',|' '\n\n' | sed -e 's/^ *//' -e 's/[ (].*//'; }
  for lib in libc6 libstdc++6 libqt6widgets6; do
    names Depends | grep -q -x -F "$lib" || fail "Depends lacks $lib: $(field Depends)"
  done
  names Recommends | grep -q -x -E 'fonts-(vlgothic|noto-cjk|ipafont-gothic|takao-gothic)' ||
    fail "Recommends lacks a Japanese font: $(field Recommends)"

  # Installing and removing the package reloads udev's rules.
  dpkg-deb -e "$deb" "$work/control"
  for script in postinst postrm; do
    [ -x "$work/control/$script" ] || fail "no executable $script"
    grep -q 'udevadm control --reload-rules' "$work/control/$script" ||
      fail "$script does not reload udev's rules"
    sh -n "$work/control/$script" || fail "$script is not valid sh"
  done
  grep -q 'udevadm trigger' "$work/control/postinst" || fail "postinst does not apply the rule"
  # Where udev is not running, as in most containers, the scripts still succeed.
  PATH="$work/fake-bin:$PATH"
  mkdir -p "$work/fake-bin"
  printf '#!/bin/sh\necho "udevadm $*" >>"%s"\n[ "$1 $2" != "control --ping" ] || exit 1\n' \
    "$work/udevadm.log" >"$work/fake-bin/udevadm"
  chmod +x "$work/fake-bin/udevadm"
  "$work/control/postinst" configure || fail "postinst fails where udev is not running"
  "$work/control/postrm" remove || fail "postrm fails where udev is not running"
  ! grep -v -x 'udevadm control --ping' "$work/udevadm.log" ||
    fail "the scripts went on after udev did not answer"

  # The changelog's newest entry is this version.
  unpack
  local first
  first="$(gzip -dc "$work/root/usr/share/doc/dovra-reader/changelog.gz" | head -n 1)"
  [ "$first" = "dovra-reader ($version) unstable; urgency=medium" ] ||
    fail "the changelog starts with '$first', not this version $version"
  grep -q '^License: Expat$' "$work/root/usr/share/doc/dovra-reader/copyright" ||
    fail "the copyright file names no licence"
  echo "contents: as in deb_contents.txt; control fields, scripts and changelog as expected"
}

case_unpacked() {
  unpack
  # Anywhere, under any name: the programs find their driver relative to themselves.
  local prefix="$work/some other place/prefix"
  mkdir -p "$(dirname "$prefix")"
  mv "$work/root/usr" "$prefix"
  unset LD_LIBRARY_PATH DOVRA_D2XX_PORTS
  local cli="$prefix/bin/dovra-cli"

  # Each program names itself and this version; the desktop program needs no display for it.
  local program said
  for program in dovra-cli dovra-sim dovra-reader; do
    said="$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" --version)" ||
      fail "$program --version failed"
    [[ "$said" == @(dovra-cli|dovra-sim|DOVRA Reader)*" $version" ]] ||
      fail "$program --version says '$said'"
  done

  # A whole download at the line rate, from the simulator to the CSV file. The simulated cable
  # holds the whole memory: a reader held up by a loaded machine is the end-to-end tests' case,
  # not this one's.
  "$prefix/bin/dovra-sim" --generate 7 --save-image "$work/served.bin" --link "$work/port" \
    --buffer 16777216 --timeout 120 >"$work/sim.out" 2>"$work/sim.err" &
  sim=$!
  local deadline=$((SECONDS + 30))
  until [ -e "$work/port" ]; do
    [ $SECONDS -lt $deadline ] || fail "dovra-sim did not start: $(cat "$work/sim.err")"
    kill -0 "$sim" 2>/dev/null || fail "dovra-sim ended: $(cat "$work/sim.err")"
    sleep 0.05
  done
  LD_DEBUG=libs DOVRA_D2XX_PORTS="$work/port" "$cli" download --output "$work/night.csv" \
    --image "$work/received.bin" 2>"$work/cli.err" ||
    fail "the download failed: $(grep -v -E '^ *[0-9]+:' "$work/cli.err")"
  kill "$sim"
  local sim_status=0
  wait "$sim" || sim_status=$?
  sim=""
  [ "$sim_status" -eq 0 ] || fail "dovra-sim says the memory was not sent whole ($sim_status)"

  cmp "$work/served.bin" "$work/received.bin" || fail "the memory received differs"
  "$cli" convert "$work/served.bin" "$work/expected.csv" || fail "dovra-cli convert failed"
  cmp "$work/expected.csv" "$work/night.csv" || fail "the CSV differs from the memory's"

  # The driver library that did the work is the package's, found through the run path.
  local loaded
  loaded="$(sed -n 's/^ *[0-9]*:[[:space:]]*calling init: \(.*libftd2xx\.so\)$/\1/p' \
    "$work/cli.err" | head -n 1)"
  [ -n "$loaded" ] || fail "no libftd2xx.so was loaded"
  [ "$(realpath "$loaded")" = "$(realpath "$prefix/lib/dovra-reader/libftd2xx.so")" ] ||
    fail "the driver came from $loaded, not from the package"
  echo "unpacked to '$prefix': --version, and a whole download through its own driver"
}

case_metainfo() {
  command -v appstreamcli >/dev/null || skip "appstreamcli is not installed (package appstream)"
  unpack
  local file desktop count=0
  for file in "$work/root/usr/share/metainfo"/*.metainfo.xml; do
    [ -f "$file" ] || continue
    count=$((count + 1))
    appstreamcli validate --no-net "$file" || fail "appstreamcli rejects $(basename "$file")"
    grep -q "<release version=\"$version\"" "$file" ||
      fail "no release $version in $(basename "$file")"
    desktop="$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$file")"
    [ -f "$work/root/usr/share/applications/$desktop" ] ||
      fail "$(basename "$file") launches $desktop, which the package lacks"
    echo "$(basename "$file"): valid, release $version, launches $desktop"
  done
  # Every desktop entry has its component.
  [ "$count" -eq "$(find "$work/root/usr/share/applications" -name '*.desktop' | wc -l)" ] ||
    fail "$count metainfo files for $(ls "$work/root/usr/share/applications")"
}

declare -F "case_$case_name" >/dev/null || {
  echo "no case $case_name" >&2
  exit 2
}
"case_$case_name"
