#!/usr/bin/env bash
# One entry point for newcomers and CI: installs what the build needs, builds, runs the demo and
# the tests. Run ./dev.sh help for the commands.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${DOVRA_BUILD_DIR:-$here/build}"
out_dir="$here/out"

# Debian 12 packages that the build and the tests need.
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
)

# The Windows program: the mingw-w64 cross compiler, and Wine, Xvfb, xdotool, ImageMagick and a
# Japanese UTF-8 locale for its tests. Installed apart, so that a machine without Wine still
# runs every other test.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xdotool imagemagick locales)
windows_build_dir="${DOVRA_WINDOWS_BUILD_DIR:-$here/build-win}"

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
}

# Cross-builds the Windows program in build-win and runs its tests under Wine.
windows_tests() {
  if ! windows_deps; then
    say "SKIPPING the Windows tests: Wine or the mingw-w64 cross compiler cannot be installed here"
    return 0
  fi
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S "$here" -B "$windows_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    --toolchain "$here/cmake/mingw-w64-x86_64.cmake" -DDOVRA_WERROR="$werror" >/dev/null
  say "building the Windows program in $windows_build_dir"
  cmake --build "$windows_build_dir" --parallel
  say "running the Windows tests under Wine"
  ctest --test-dir "$windows_build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300
}

configure() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDOVRA_WERROR="$werror" >/dev/null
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
  local csv="$out_dir/DOVRA_memory.csv"
  say "converting the bundled sample memory image"
  "$build_dir/bin/dovra-cli" convert "$here/samples/sample-memory.bin" "$csv"
  say "CSV written to $csv ($(wc -l <"$csv") lines)"
}

run_tests() {
  build
  windows_tests
  say "running the tests"
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300
}

case "${1:-help}" in
  deps)
    deps
    windows_deps || say "the Windows build's packages cannot be installed here; its tests will be skipped"
    ;;
  windows) windows_tests ;;
  build) build ;;
  demo) demo ;;
  test) run_tests ;;
  *)
    cat <<'USAGE'
Usage: ./dev.sh COMMAND
  deps    install the Debian packages the build and the tests need (apt-get, via sudo)
  build   deps, then configure and build in ./build
  demo    build, then run the main job and say where its CSV file is
  test    build, then run every test (the Windows program's too, in ./build-win under Wine)
  windows cross-build the Windows program in ./build-win and run its tests under Wine
USAGE
    ;;
esac
