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
  qt6-base-dev qt6-translations-l10n
)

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

run_tests() {
  build
  say "running the tests"
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300
}

case "${1:-help}" in
  deps) deps ;;
  build) build ;;
  demo) demo ;;
  test) run_tests ;;
  *)
    cat <<'USAGE'
Usage: ./dev.sh COMMAND
  deps    install the Debian packages the build and the tests need (apt-get, via sudo)
  build   deps, then configure and build in ./build
  demo    build, then run the main job and say where its CSV file is
  test    build, then run every test
USAGE
    ;;
esac
