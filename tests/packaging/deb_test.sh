#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it, after `cpack -G DEB` made it from this build tree:
#   lintian     no error or warning from lintian
#   contents    exactly the files of deb_contents.txt, and the control fields and scripts
#   unpacked    unpacked with dpkg-deb -x and moved elsewhere (any prefix), its programs run:
#               --version, and a whole download through its dovra-sim and its driver library
#   metainfo    the AppStream files pass appstreamcli validate, name this release and have
#               Japanese texts; the desktop entries are valid, in Japanese too, in one main
#               category
#   hardening   hardening-check passes on every program and library
#   reproducible
#               a second package made from the same tree later (the files touched in between,
#               as a rebuild leaves them) is equal to the first byte for byte
#   man_pages   a page for every program, without groff warnings, with the usual sections,
#               every option of the program's --help (dovra-cli: a subsection of COMMANDS for
#               each subcommand, in the order of its --help, with that subcommand's options),
#               SEE ALSO naming every other page, and no installed file named that the package
#               lacks
# Usage: deb_test.sh CASE PACKAGE.deb VERSION     (exit 77: skipped, with the reason)
#   reproducible reads DOVRA_CPACK (cpack) and DOVRA_CPACK_CONFIG (the tree's CPackConfig.cmake)
set -euo pipefail
shopt -s extglob

case_name="$1"
deb="$2"
version="$3"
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
  # Informational tags are shown, not failed on; the overrides file says why each one left
  # over is there.
  lintian --info --display-info --tag-display-limit 0 --fail-on error,warning "$deb" ||
    fail "lintian reports errors or warnings (above)"
  echo "lintian: no errors, no warnings"
}

case_contents() {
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
  names Recommends | grep -q -x xdg-utils || fail "Recommends lacks xdg-utils: $(field Recommends)"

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
  # Where it runs, the install reloads the rules and sends an event to FTDI cables' ttys only.
  sed -i 's/^\[ "$1 $2" != "control --ping" \] || exit 1$/true/' "$work/fake-bin/udevadm"
  : >"$work/udevadm.log"
  "$work/control/postinst" configure || fail "postinst fails where udev runs"
  grep -q -x 'udevadm control --reload-rules' "$work/udevadm.log" ||
    fail "postinst did not reload the rules: $(cat "$work/udevadm.log")"
  local trigger
  trigger="$(grep '^udevadm trigger' "$work/udevadm.log")" || fail "postinst triggered nothing"
  for option in --action=change --subsystem-match=tty --property-match=ID_VENDOR_ID=0403; do
    grep -q -e " $option\( \|$\)" <<<"$trigger" || fail "postinst runs '$trigger', without $option"
  done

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
  for file in "$work/root/usr/share/metainfo"/*.metainfo.xml; do
    for element in name summary p; do
      grep -q "<$element xml:lang=\"ja\">" "$file" ||
        fail "$(basename "$file") has no Japanese <$element>"
    done
  done

  # The desktop entries: valid, in Japanese too, and in exactly one of the menu's main
  # categories, or a menu shows the program twice.
  local main='AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science'
  main+='|Settings|System|Utility'
  for desktop in "$work/root/usr/share/applications"/*.desktop; do
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $(basename "$desktop")"
    for key in 'Name\[ja\]' 'Comment\[ja\]' 'GenericName\[ja\]'; do
      grep -q "^$key=." "$desktop" || fail "$(basename "$desktop") has no $key"
    done
    count="$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' | grep -c -x -E "$main")" || true
    [ "$count" -eq 1 ] || fail "$(basename "$desktop") is in $count main categories"
    echo "$(basename "$desktop"): valid, Japanese name and comment, one main category"
  done
}

case_hardening() {
  command -v hardening-check >/dev/null || skip "hardening-check is not installed (devscripts)"
  unpack
  # A program is marked for control-flow protection only when every object linked into it is,
  # the C library's start files among them; Debian 12's are not, so neither its own packages
  # nor ours can be. Where the start files are marked, the mark is required too.
  local options=() start
  start="$(${CXX:-c++} -print-file-name=Scrt1.o)"
  if ! readelf -n "$start" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
    options+=(--nocfprotection)
    echo "the C library's $start has no control-flow protection mark: not required"
  fi
  local file count=0
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q $'^\x7fELF' || continue
    count=$((count + 1))
    hardening-check "${options[@]}" "$file" ||
      fail "hardening-check: ${file#"$work/root"} lacks a hardening feature"
  done < <(find "$work/root" -type f -print0)
  [ "$count" -gt 0 ] || fail "no program in the package"
  echo "hardening-check passes on the package's $count programs and libraries"
}

case_reproducible() {
  [ -n "${DOVRA_CPACK:-}" ] && [ -f "${DOVRA_CPACK_CONFIG:-}" ] ||
    fail "DOVRA_CPACK and DOVRA_CPACK_CONFIG must name cpack and the tree's CPackConfig.cmake"
  # A later rebuild: every file that goes into the package is newer than before.
  local tree
  tree="$(dirname "$DOVRA_CPACK_CONFIG")"
  sleep 1
  find "$tree/bin" -name 'dovra-*' -type f -exec touch {} +
  find "$tree/lib" -type f -exec touch {} +
  find "$tree/packaging" -type f \( -name '*.gz' -o -name '*.xml' -o -name copyright \) \
    -exec touch {} +
  "$DOVRA_CPACK" --config "$DOVRA_CPACK_CONFIG" -B "$work/again" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  local again
  again="$work/again/$(basename "$deb")"
  [ -f "$again" ] || fail "cpack made no $(basename "$deb"): $(cat "$work/cpack.log")"
  if ! cmp "$deb" "$again"; then
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") | head -n 20
    fail "two packages made from one tree differ"
  fi
  echo "two packages made from this tree a while apart are equal byte for byte"
}

# The options that PROGRAM --help [SUBCOMMAND] lists, one a line.
help_options() {
  local program="$1"
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$program" "$@" --help 2>/dev/null |
    grep -o -E '^ *(-[a-z], ?)?--[a-z][a-z0-9-]*' | grep -o -E -- '--[a-z][a-z0-9-]*' | sort -u
}

# A man page's source as text: font changes dropped, \- as -.
page_text() {
  gzip -dc "$1" | sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g'
}

case_man_pages() {
  command -v man >/dev/null || skip "man is not installed (man-db)"
  unpack
  local root="$work/root" man="$work/root/usr/share/man/man1" programs=() program
  for program in "$root"/usr/bin/*; do
    programs+=("$(basename "$program")")
    [ -f "$man/$(basename "$program").1.gz" ] || fail "$(basename "$program") has no man page"
  done
  local page text warnings section other option path
  for program in "${programs[@]}"; do
    page="$man/$program.1.gz"
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$program.1: $warnings"
    text="$(page_text "$page")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'SEE ALSO'; do
      grep -q -x -E "\.SH \"?$section\"?" <<<"$text" || fail "$program.1 has no section $section"
    done
    for other in "${programs[@]}"; do
      [ "$other" = "$program" ] ||
        sed -n '/^\.SH "\?SEE ALSO/,$p' <<<"$text" | grep -q "^\.BR $other (1)" ||
        fail "$program.1's SEE ALSO leaves out $other(1)"
    done
    for option in $(help_options "$root/usr/bin/$program"); do
      grep -q -e "$option\b" <<<"$text" || fail "$program.1 leaves out $option"
    done
    for path in $(grep -o -E '/(usr|lib|etc)/[A-Za-z0-9_./-]*' <<<"$text" | sed 's/[.,]*$//' |
      sort -u); do
      [[ "$path" == /usr/local/* ]] && continue
      [ -e "$root$path" ] || fail "$program.1 names $path, which the package does not install"
    done
    echo "$program.1: no warnings, its sections, every option of --help, SEE ALSO complete"
  done

  # dovra-cli: COMMANDS has a subsection for each subcommand, in the order of --help.
  local cli="$root/usr/bin/dovra-cli" commands listed sub
  commands="$(sed -n '/^\.SH COMMANDS/,/^\.SH /p' <<<"$(page_text "$man/dovra-cli.1.gz")")"
  listed="$("$cli" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p')"
  [ -n "$listed" ] || fail "dovra-cli --help lists no subcommands"
  [ "$(sed -n 's/^\.SS \([a-z-]*\).*/\1/p' <<<"$commands")" = "$listed" ] ||
    fail "dovra-cli.1's COMMANDS are not the subcommands of --help: $(echo $listed)"
  for sub in $listed; do
    text="$(sed -n "/^\.SS $sub\b/,/^\.S[SH] /p" <<<"$commands")"
    for option in $(help_options "$cli" "$sub" | grep -v -x -E -- '--help(-all)?'); do
      grep -q -e "$option\b" <<<"$text" || fail "dovra-cli.1's $sub leaves out $option"
    done
  done
  echo "dovra-cli.1: a subsection with its options for each subcommand: $(echo $listed)"
}

declare -F "case_$case_name" >/dev/null || {
  echo "no case $case_name" >&2
  exit 2
}
"case_$case_name"
