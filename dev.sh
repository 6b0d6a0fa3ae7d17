#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One entry point for newcomers and CI: installs what the build needs, builds, runs the demo and
# the tests. Run ./dev.sh help for the commands.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${DOVRA_BUILD_DIR:-$here/build}"
out_dir="$here/out"
# The sanitizer and fuzz trees sit beside the normal one.
asan_dir="$build_dir-asan"
tsan_dir="$build_dir-tsan"
fuzz_dir="$build_dir-fuzz"
ci_fuzz_seconds=60

# Debian 12 packages that the build and the tests need (OSCAR and the X tools: the test in which
# OSCAR itself imports an exported file; SQLite and Nettle's SHA-256 for the history of nights;
# libacl, acl and attr for the access lists and extended attributes that a replaced file keeps;
# dosfstools for a FAT volume, which cannot make a file without a name, as USB sticks are;
# devscripts for hardening-check; GLib's gio for the file-type test; man-db for the man pages'
# check; rsvg-convert for tools/make-png-icons.sh; clang-format for the layout check; clang-tidy
# for the product code's checks; ccache, which every tree compiles through; libpq-dev for a
# clinic's history on a PostgreSQL server, and postgresql-15 with openssl for the tests, which
# start servers of their own, with a test CA for TLS, in temporary folders: never the system's
# cluster).
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libedf-dev
  qt6-base-dev qt6-translations-l10n fonts-vlgothic
  poppler-utils desktop-file-utils shared-mime-info
  clang libclang-rt-14-dev clang-format clang-tidy
  lintian appstream udev man-db
  oscar xvfb openbox xdotool imagemagick
  libsqlite3-dev nettle-dev libacl1-dev acl attr dosfstools devscripts libglib2.0-bin
  librsvg2-bin ccache
  libpq-dev postgresql-15 openssl
)

# The Windows program: the mingw-w64 cross compiler, and Wine, Xvfb, xdotool, ImageMagick and a
# Japanese UTF-8 locale for its tests (xauth for xvfb-run, which only recommends it); dpkg-dev
# and tcl to unpack Debian's SQLite and EDFlib sources and make SQLite's one-file form
# (tools/mingw-sources.sh). Installed apart, so that a machine without Wine still runs every
# other test.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth xdotool imagemagick locales
  dpkg-dev tcl)
windows_dir="${DOVRA_WINDOWS_BUILD_DIR:-$build_dir-win}"

say() { printf '==> %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  say "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

windows_deps() {
  local missing=()
  for p in "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -ne 0 ]; then
    say "installing for the Windows build: ${missing[*]}"
    as_root apt-get update -qq || return 1
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null || return 1
  fi
  # Wine names files in the Unix locale's character set: Japanese file names need this one.
  locale -a 2>/dev/null | grep -q -i '^ja_JP\.utf-\?8$' ||
    as_root localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || return 1
  # SQLite and EDFlib from Debian's source packages, which the Windows tree compiles (Debian
  # builds them for the host only), kept in the user's cache for every clone; without them (no
  # network, no cache) the Windows tree is built and tested without the history and EDF+.
  "$here/tools/mingw-sources.sh" || true
}

werror() {
  if [ "${CI:-}" = "true" ]; then echo ON; else echo OFF; fi
}

# Each tree is a preset of CMakePresets.json (plain, asan, tsan, fuzz, windows), so that an IDE
# configures the same trees; dev.sh only names the folder (DOVRA_BUILD_DIR may move them) and
# turns warnings into errors in CI.
configure_preset() {
  local preset="$1" dir="$2"
  shift 2
  cmake --preset "$preset" -S "$here" -B "$dir" $(compiler_cache_args) "$@" >/dev/null
}

# Every tree compiles through ccache where it is installed, into the user's one cache: a tree
# built again, or a fresh clone in another folder, takes the objects it already made. Paths
# below the clone are hashed relative to it and the working folder not at all, so that clones
# in different folders meet in the cache. The hardened tree's -ffile-prefix-map options name
# the clone's folders, but map them to the same relative names in every clone, so they leave
# the object as it is and are kept out of the hash.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
export CCACHE_IGNOREOPTIONS="${CCACHE_IGNOREOPTIONS:--ffile-prefix-map=*}"
compiler_cache_args() {
  command -v ccache >/dev/null || return 0
  echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
}

configure() {
  configure_preset plain "$build_dir" -DDOVRA_WERROR="$(werror)"
}

# The sanitizer and fuzz trees leave warnings to the normal tree: gcc's sanitizer builds are
# known for false warnings, and those must not fail a run that found no fault.
configure_asan() {
  configure_preset asan "$asan_dir" -DDOVRA_WERROR=OFF
}

configure_tsan() {
  configure_preset tsan "$tsan_dir" -DDOVRA_WERROR=OFF
}

configure_fuzz() {
  configure_preset fuzz "$fuzz_dir" -DDOVRA_FUZZ_SECONDS="$1" -DDOVRA_WERROR=OFF
}

build() {
  deps
  configure
  say "building in $build_dir"
  cmake --build "$build_dir" --parallel
}

demo() {
  build
  mkdir -p "$out_dir"
  local csv="$out_dir/DOVRA_memory.csv" port="$out_dir/dovra-sim-port"
  say "starting dovra-sim, a simulated logger, on a pseudo-terminal"
  "$build_dir/bin/dovra-sim" --generate 1 --link "$port" --timeout 120 \
    >"$out_dir/dovra-sim.out" 2>"$out_dir/dovra-sim.log" &
  local sim=$!
  trap 'kill $sim 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "$port" ] && break; sleep 0.05; done
  say "downloading its memory with dovra-cli (about 12 s at 115200 baud)"
  DOVRA_D2XX_PORTS="$port" "$build_dir/bin/dovra-cli" download --output "$csv" \
    --image "$out_dir/DOVRA_memory.bin"
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  trap - EXIT
  say "CSV written to $csv ($(wc -l <"$csv") lines); the raw memory is in $out_dir/DOVRA_memory.bin"
  say "the desktop program: DOVRA_D2XX_PORTS=<port> $build_dir/bin/dovra-reader (see README)"
}

# The Debian package, made by CPack from the normal tree, into ./out.
package() {
  build
  say "making the Debian package"
  make_package "$build_dir" DEB
}

# The Windows zip, made by CPack from the Windows tree, into ./out.
package_windows() {
  windows_deps || { say "the mingw-w64 cross compiler cannot be installed here"; return 1; }
  local status=0
  configure_windows && say "building the Windows program in $windows_dir" &&
    cmake --build "$windows_dir" --parallel && make_package "$windows_dir" ZIP || status=1
  wine_server_stop
  return "$status"
}

# make_package TREE GENERATOR: runs CPack in TREE, then moves the package into ./out.
make_package() {
  local staging="$1/package"
  rm -rf "$staging"
  cpack --config "$1/CPackConfig.cmake" -G "$2" -B "$staging" >/dev/null
  mkdir -p "$out_dir"
  local made
  for made in "$staging"/*.deb "$staging"/*.zip; do
    [ -f "$made" ] || continue
    mv "$made" "$out_dir/"
    say "made $out_dir/$(basename "$made")"
  done
}

# Most tests wait rather than compute: on a simulated line at its baud rate, on a child
# process, on a timer. One test a core leaves the cores nine tenths idle, so ctest runs four
# a core (DOVRA_TEST_JOBS sets another number). ThreadSanitizer makes them compute several
# times as much, and a worker held up long enough reads the memory again: two a core there.
# One a core: the fuzz targets, which compute for a fixed time each and so get a whole core for
# their minute, and the Windows tests, since Wine starts a program less surely the busier the
# machine.
test_jobs="${DOVRA_TEST_JOBS:-$((4 * $(nproc)))}"
tsan_test_jobs="${DOVRA_TEST_JOBS:-$((2 * $(nproc)))}"

# run_ctest DIR JOBS [ctest options]: ctest over one tree, its output kept in DIR/dev-test.log
# for the summary, and shown as it comes unless the run is one in the background
# (tests_in_background set; run_all_tests shows the log once the run has ended).
run_ctest() {
  local dir="$1" jobs="$2"
  shift 2
  local ctest=(ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300
    --no-tests=error "$@")
  if [ -n "${tests_in_background:-}" ]; then
    "${ctest[@]}" >"$dir/dev-test.log" 2>&1
  else
    say "running the tests in $dir"
    "${ctest[@]}" 2>&1 | tee "$dir/dev-test.log"
  fi
}

# cmake --build at a low priority while another tree's tests run (nice_builds set), so that
# those get the cores whenever they need them.
compile() {
  ${nice_builds:+nice -n 19} cmake --build "$@"
}

# Each tree in two steps, build_TREE and check_TREE (its tests); test_TREE does both.
build_plain() {
  deps && configure && say "building in $build_dir" && compile "$build_dir" --parallel
}
check_plain() { run_ctest "$build_dir" "$test_jobs"; }
test_plain() { build_plain && check_plain; }

build_asan() {
  say "building with AddressSanitizer and UndefinedBehaviorSanitizer in $asan_dir"
  configure_asan && compile "$asan_dir" --parallel
}
check_asan() { run_ctest "$asan_dir" "$test_jobs"; }
test_asan() { build_asan && check_asan; }

# Only the programs with cases that run two threads are built and run under ThreadSanitizer.
build_tsan() {
  say "building the two-thread tests with ThreadSanitizer in $tsan_dir"
  configure_tsan && compile "$tsan_dir" --parallel --target dovra_thread_tests
}
check_tsan() { run_ctest "$tsan_dir" "$tsan_test_jobs" -L threads; }
test_tsan() { build_tsan && check_tsan; }

# Each fuzz target runs for the given seconds from the committed seeds and the tree's own
# corpus; libFuzzer's statistics are printed.
build_fuzz() {
  local seconds="${1:-$ci_fuzz_seconds}"
  say "building the fuzz targets with clang in $fuzz_dir"
  configure_fuzz "$seconds" && compile "$fuzz_dir" --parallel --target dovra_fuzz_targets
}
check_fuzz() { run_ctest "$fuzz_dir" "$(nproc)" -L fuzz --verbose; }
test_fuzz() { build_fuzz "$@" && check_fuzz; }

# Cross-builds the Windows program and runs its tests under Wine; where Wine or the cross
# compiler cannot be installed the tree says so and counts as skipped, not failed.
build_windows() {
  mkdir -p "$windows_dir"
  if ! windows_deps; then
    say "SKIPPING the Windows tests: Wine or the mingw-w64 cross compiler cannot be installed here"
    echo "skipped: Wine or the mingw-w64 cross compiler cannot be installed here" \
      >"$windows_dir/dev-test.log"
    windows_skipped=true
    return 0
  fi
  say "building the Windows program in $windows_dir"
  configure_windows && compile "$windows_dir" --parallel || {
    wine_server_stop
    return 1
  }
}
# Now and then, on a loaded machine, Wine fails to start a test program at all (it ends at
# once with no output); a case that fails gets one more run, and every such case is named.
check_windows() {
  [ -z "${windows_skipped:-}" ] || return 0
  local status=0
  run_ctest "$windows_dir" "$(nproc)" --repeat until-pass:2 || status=1
  wine_server_stop
  name_second_tries "$windows_dir/dev-test.log"
  return "$status"
}
test_windows() { build_windows && check_windows; }

# The cases of a ctest log run with --repeat that failed before they passed: ctest prints a
# failed run that it repeats without the "N/M " count in front of "Test #".
name_second_tries() {
  local retried
  retried="$(grep -E '^ +Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$1" 2>/dev/null |
    sed -E 's/^ +Test +#[0-9]+: ([^ ]+).*/\1/')" || true
  [ -z "$retried" ] && return 0
  say "passed only on a second run under Wine (see their first runs' output above):"
  printf '    %s\n' $retried >&2
}

# One wineserver for the tree's whole build and test run: a Wine program that starts while the
# server of the one before is exiting fails with "recvmsg: connection reset by peer", which on
# a busy machine happens every few runs. A persistent server never exits on its own. One that
# already runs in the prefix (left by an interrupted run, or one that would exit on its own
# after its last program) makes a new one exit with status 2: it is replaced.
wine_server_start() {
  command -v wineserver >/dev/null || return 0
  local status=0
  WINEPREFIX="$windows_dir/wineprefix" wineserver --persistent </dev/null >/dev/null 2>&1 ||
    status=$?
  if [ "$status" -eq 2 ]; then
    wine_server_stop
    WINEPREFIX="$windows_dir/wineprefix" wineserver --persistent </dev/null >/dev/null 2>&1 ||
      return 1
  elif [ "$status" -ne 0 ]; then
    return 1
  fi
  # Ended with the run, also when it is interrupted.
  trap wine_server_stop EXIT
  # Wine's own services (services.exe, plugplay, rpcss, ...) start with the first program and
  # keep its standard error open; under a persistent server they never end, so the pipe that
  # a test's output goes to would never close. Started here, with nothing to keep.
  "$here/tools/wine-run.sh" "$windows_dir/wineprefix" cmd /c exit </dev/null >/dev/null 2>&1 ||
    true
}

wine_server_stop() {
  command -v wineserver >/dev/null || return 0
  WINEPREFIX="$windows_dir/wineprefix" wineserver --kill 2>/dev/null || true
}

configure_windows() {
  configure_preset windows "$windows_dir" -DDOVRA_WERROR="$(werror)" || return 1
  # The tree's Wine prefix before the build, whose test programs are listed under Wine as soon
  # as each is linked.
  if command -v wine >/dev/null; then
    "$here/tools/wine-run.sh" "$windows_dir/wineprefix" && wine_server_start
  fi
}

# "N passed, M failed" for one tree, from its ctest log; a step that stopped before its tests
# ran counts as one failure.
tree_counts() {
  local log="$1/dev-test.log" line total failed skipped
  if grep -q '^skipped:' "$log" 2>/dev/null; then
    echo "0 0 0 0 $(head -n 1 "$log")"
    return
  fi
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" 2>/dev/null |
    tail -1)" || true
  if [ -z "$line" ]; then
    echo "0 0 1 0 no tests ran (see the output above)"
    return
  fi
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")"
  total="$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")"
  skipped="$(sed -n '/did not run:/,$p' "$log" | grep -c '(Skipped)')" || true
  echo "$total $((total - failed - skipped)) $failed $skipped $line"
}

# The trees in turn, each tree's tests running while the next tree builds: the tests mostly
# wait, a build computes (at a low priority, see compile). A tree's test output is shown when
# its run has ended. Every tree runs even after another failed; the run ends with each tree's
# build and test times and ctest summary, and the time of the whole run.
run_all_tests() {
  deps
  local trees=(plain asan tsan windows fuzz)
  local dirs=("$build_dir" "$asan_dir" "$tsan_dir" "$windows_dir" "$fuzz_dir")
  local status=0 i start=$SECONDS began built built_seconds=() testing=""
  for i in "${!trees[@]}"; do
    rm -f "${dirs[i]}/dev-test.log" "${dirs[i]}/dev-test.seconds"
    began=$SECONDS
    nice_builds="$testing"
    built=true
    "build_${trees[i]}" || built=false
    built_seconds[i]=$((SECONDS - began))
    if [ -n "$testing" ]; then
      end_tests_in_background "$testing" "${dirs[i - 1]}" || status=1
      testing=""
    fi
    # A tree that failed to build runs no tests; a skipped one has its log already.
    $built || status=1
    if ! $built || [ -f "${dirs[i]}/dev-test.log" ]; then continue; fi
    say "the tests in ${dirs[i]} run while the next tree builds; their output follows then"
    (
      tests_in_background=true
      result=0
      began=$SECONDS
      "check_${trees[i]}" || result=$?
      echo $((SECONDS - began)) >"${dirs[i]}/dev-test.seconds"
      exit "$result"
    ) &
    testing=$!
  done
  [ -z "$testing" ] || end_tests_in_background "$testing" "${dirs[${#dirs[@]} - 1]}" || status=1
  local passed=0 failed=0 skipped=0 total p f s rest tested
  echo
  echo "==> summary of the test trees (seconds of build and of tests)"
  for i in "${!trees[@]}"; do
    read -r total p f s rest < <(tree_counts "${dirs[i]}")
    tested="$(cat "${dirs[i]}/dev-test.seconds" 2>/dev/null || echo 0)"
    printf '%-12s %4d s %4d s  %s\n' "$(basename "${dirs[i]}")" "${built_seconds[i]}" "$tested" \
      "$rest"
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  done
  [ "$failed" -eq 0 ] || status=1
  echo "total: $passed passed, $failed failed, $skipped skipped, in $((SECONDS - start)) s"
  return "$status"
}

# end_tests_in_background PID DIR: waits for the test run of tree DIR, then shows its output.
end_tests_in_background() {
  local result=0
  wait "$1" || result=$?
  say "the tests in $2:"
  cat "$2/dev-test.log"
  return "$result"
}

case "${1:-help}" in
  deps)
    deps
    windows_deps || say "the Windows build's packages cannot be installed here; its tests will be skipped"
    ;;
  build) build ;;
  demo) demo ;;
  test) run_all_tests ;;
  test-plain) test_plain ;;
  test-asan) deps && test_asan ;;
  test-tsan) deps && test_tsan ;;
  fuzz) deps && test_fuzz "${2:-600}" ;;
  test-windows) test_windows ;;
  package) package ;;
  package-windows) package_windows ;;
  *)
    cat <<'USAGE'
Usage: ./dev.sh COMMAND
  deps        install the Debian packages the build and the tests need (apt-get, via sudo)
  build       deps, then configure and build in ./build
  demo        build, then run the main job and say where its CSV file is
  test        every test in ./build, again under AddressSanitizer and UndefinedBehaviorSanitizer
              in ./build-asan, the two-thread tests under ThreadSanitizer in ./build-tsan, the
              Windows program cross-built in ./build-win with its tests under Wine, and the
              fuzz targets for a minute in ./build-fuzz (each tree's tests run while the next
              one builds); ends with a summary of every tree
  test-plain  only the first of these: build, then run every test in ./build
  test-asan   only the AddressSanitizer and UndefinedBehaviorSanitizer tree
  test-tsan   only the ThreadSanitizer tree
  test-windows
              only the Windows tree (mingw-w64 cross build, tests under Wine)
  package     build, then make the Debian package out/dovra-reader_<version>_amd64.deb
  package-windows
              cross-build the Windows program, then make out/DOVRA-Reader-<version>-win64.zip
  fuzz [SECONDS]
              run the fuzz targets for SECONDS (600 if not given) from the committed seeds and
              the corpus kept in ./build-fuzz; a crash is saved under
              build-fuzz/tests/fuzz/<target>/artifacts/
USAGE
    ;;
esac
