#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dovra-cli.exe under Wine as a Windows user runs it: a download through the fake Ftd2xx.dll
# beside it, Ctrl-C part-way, no driver, the history in the user's local application data (or,
# in a build without it, what only the Linux version has), --edf where it is not in the build,
# its messages in the console's code page, and the names table. No window: Wine alone.
# Usage: cli_test.sh CASE BUILD_DIR SOURCE_DIR    (ctest runs one case per entry)
set -euo pipefail

case_name="$1"
build="$(cd "$2" && pwd)"
source="$(cd "$3" && pwd)"
wine_run="$source/tools/wine-run.sh"
prefix="$build/wineprefix"
work="$(mktemp -d "${TMPDIR:-/tmp}/dovra-win-cli.XXXXXX")"
passed=0
# A failed case keeps its folder.
trap '[ "$passed" = 1 ] && rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $* (exit status $status)" >&2
  sed 's/^/  stderr: /' "$work/err" >&2 2>/dev/null || true
  echo "  kept: $work" >&2
  exit 1
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The program's folder as the user has it, the cable's Ftd2xx.dll beside it where a case says.
program="$work/program"
data="$work/data"
mkdir -p "$program" "$data"
cp "$build/bin/dovra-cli.exe" "$program/"
with_driver() { cp "$build/fake_d2xx/complete/Ftd2xx.dll" "$program/"; }
image="$source/samples/sample-memory.bin"
status=0

# cli ARGS...: dovra-cli.exe in the data folder, standard output and error into out and err.
cli() {
  status=0
  (cd "$data" && exec "$wine_run" "$prefix" "$program/dovra-cli.exe" "$@") \
    >"$work/out" 2>"$work/err" || status=$?
}
err_has() { grep -q -F -- "$1" "$work/err"; }
files_in_data() { (cd "$data" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' '); }

# The memory the fake serves first, then falls silent, as a logger that stopped part-way.
partial_image() {
  head -c "$1" "$image" >"$work/partial.bin"
  winpath "$work/partial.bin"
}

case_download() {
  with_driver
  export DOVRA_FAKE_D2XX_IMAGE
  DOVRA_FAKE_D2XX_IMAGE="$(winpath "$image")"
  cli download --output memory.csv --image memory.bin
  [ "$status" -eq 0 ] || fail "the download failed"
  err_has "dovra-cli: wrote memory.csv" || fail "no word of the written file"
  cmp "$image" "$data/memory.bin" || fail "the kept image is not the logger's memory"
  # The CSV that the Linux build's convert writes of that memory.
  local expected
  expected="$(awk '$2 == "sample-memory/memory.csv" { print $1 }' \
    "$source/tests/data/sample_outputs.sha256")"
  [ "$(sha256sum <"$data/memory.csv" | cut -d' ' -f1)" = "$expected" ] ||
    fail "the CSV differs from the Linux build's"
  [ "$(files_in_data)" = "./memory.bin ./memory.csv " ] || fail "left: $(files_in_data)"
}

# No Ftd2xx.dll beside the program; one in the current folder must not be used.
case_no_library() {
  cp "$build/fake_d2xx/complete/Ftd2xx.dll" "$data/"
  export DOVRA_FAKE_D2XX_IMAGE
  DOVRA_FAKE_D2XX_IMAGE="$(winpath "$image")"
  cli download --output memory.csv
  [ "$status" -eq 1 ] || fail "not the link failure's status"
  err_has "Error: Can't Load ft8u245.dll" || fail "the missing library is not named"
  err_has "no logger found" || fail "no word of the logger"
  [ "$(files_in_data)" = "./Ftd2xx.dll " ] || fail "left: $(files_in_data)"
}

# Ctrl-C part-way (Wine turns SIGINT into the console's Ctrl-C event): the download stops as
# on Linux, with the same status, and the chosen file stays as it was.
case_ctrl_c() {
  with_driver
  printf 'old' >"$data/memory.csv"
  export DOVRA_FAKE_D2XX_IMAGE
  DOVRA_FAKE_D2XX_IMAGE="$(partial_image 5000)"
  (cd "$data" && exec "$wine_run" "$prefix" "$program/dovra-cli.exe" download --output \
     memory.csv --idle-timeout 120) >"$work/out" 2>"$work/err" &
  local pid=$! deadline=$((SECONDS + 120))
  until grep -q 'received [1-9][0-9]* of' "$work/err"; do
    [ $SECONDS -lt $deadline ] || { kill "$pid"; fail "the download never started"; }
    kill -0 "$pid" 2>/dev/null || fail "dovra-cli.exe ended before it was interrupted"
    sleep 0.2
  done
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 3 ] || fail "not the cancelled status"
  grep -q -E '^dovra-cli: cancelled after [0-9]+ of 131072 bytes; memory.csv was left as it was' \
    "$work/err" || fail "no word of the cancel"
  [ "$(cat "$data/memory.csv")" = old ] || fail "the chosen file was changed"
  [ "$(files_in_data)" = "./memory.csv " ] || fail "left: $(files_in_data)"
}

# EDF+ is not in this build (a Windows tree made without Debian's EDFlib source): refused before any other file of the export is written.
case_edf_missing() {
  cli export "$(winpath "$image")" --edf edf --oscar oscar
  [ "$status" -eq 2 ] || fail "not the bad usage status"
  err_has "dovra-cli: --edf is not available in this build" || fail "no word of the EDF+ files"
  [ "$(files_in_data)" = "" ] || fail "left: $(files_in_data)"
}

# A build without the history (a tree made without Debian's SQLite source) and what only the
# Linux version has: the help lists none of it and says so; given, each says plainly that it is
# not in this build, before anything is read or downloaded (a logger is there: no command
# reaches it). DOVRA_STORE is not ignored in silence.
case_linux_only() {
  with_driver
  export DOVRA_FAKE_D2XX_IMAGE DOVRA_FAKE_D2XX_LOG
  DOVRA_FAKE_D2XX_IMAGE="$(winpath "$image")"
  DOVRA_FAKE_D2XX_LOG="$(winpath "$work/driver.log")"
  local help
  for help in "--help-all" "download --help" "export --help"; do
    # shellcheck disable=SC2086
    cli $help
    [ "$status" -eq 0 ] || fail "$help failed"
    ! grep -q -E -- \
      '^ +--(store|person|edf)|^ *(import|nights|forget|backup|person|conditions)( |$)' \
      "$work/out" || fail "$help lists what this build cannot do: $(cat "$work/out")"
  done
  grep -q -F "in the Linux version only" "$work/out" || fail "export --help does not say so"
  cli --help
  grep -q -F "is not in this build" "$work/out" || fail "--help does not say so"
  grep -q -F "are in the Linux version only" "$work/out" || fail "--help does not say so"
  local command
  for command in "nights" "import memory.csv" "forget 1" "backup b.sqlite3" "person --name X" \
    "conditions --room-air 1"; do
    # shellcheck disable=SC2086
    cli $command
    [ "$status" -eq 2 ] || fail "$command: not the bad usage status"
    err_has "dovra-cli: ${command%% *}: the history of nights is not in this build" ||
      fail "$command: not said plainly"
  done
  cli download --store nights.sqlite3 --output memory.csv
  [ "$status" -eq 2 ] || fail "download --store: not the bad usage status"
  err_has "--store: the history of nights is not in this build" || fail "--store: not said"
  [ ! -e "$work/driver.log" ] || fail "download --store reached the logger"
  DOVRA_STORE=nights.sqlite3 cli download --output memory.csv
  [ "$status" -eq 0 ] || fail "the download with DOVRA_STORE set failed"
  [ "$(head -n 1 "$work/err" | tr -d '\r')" = "dovra-cli: warning: DOVRA_STORE is set, but the history of nights is not in this build of dovra-cli (it was built without SQLite): the CSV file is written, the nights are not kept" ] ||
    fail "DOVRA_STORE is not said first: $(head -n 1 "$work/err")"
  [ "$(files_in_data)" = "./memory.csv " ] || fail "left: $(files_in_data)"
}

# Messages go to a redirected standard error in the console's code page (932 on this Japanese
# system), as `type` shows them, not as UTF-8.
case_console_code_page() {
  local name="記録のない夜.bin" expected
  cli summary "$name"
  [ "$status" -eq 2 ] || fail "not the bad usage status"
  expected="$(printf '%s' "$name" | iconv -f UTF-8 -t CP932)"
  LC_ALL=C grep -q -a -F -- "$expected" "$work/err" || fail "the name is not in code page 932"
  ! err_has "$name" || fail "the name is in UTF-8"
}

# The names table: names from outside code page 932 (é), outside 1252 (夜, 𠮷), in neither
# (〜 U+301C, which 932 would turn into a look-alike), beyond UTF-16's first plane (𠮷, 😀), as
# the folder and the file. Each reaches the program as typed and names exactly the file written,
# read and replaced, whatever the system's code page (ctest runs it in a Japanese and an English
# locale). A name without a folder is replaced in the current folder.
readonly kNames=("café" "夜〜朝" "𠮷野家" "😀")
sha_of() { awk -v f="$1" '$2 == f { print $1 }' "$source/tests/data/sample_outputs.sha256"; }
case_names() {
  local name expected_csv expected_timeline
  expected_csv="$(sha_of sample-memory/memory.csv)"
  expected_timeline="$(sha_of sample-memory/timeline.csv)"
  for name in "${kNames[@]}"; do
    mkdir -p "$data/$name"
    cp "$image" "$data/$name/$name.bin"
    cli convert "$name/$name.bin" "$name/$name.csv"
    [ "$status" -eq 0 ] || fail "convert into $name/$name.csv failed"
    [ "$(sha256sum <"$data/$name/$name.csv" | cut -d' ' -f1)" = "$expected_csv" ] ||
      fail "$name/$name.csv is not the Linux build's CSV"
    # Replaced, named from the drive on.
    cli convert "$(winpath "$data/$name/$name.bin")" "$(winpath "$data/$name/$name.csv")"
    [ "$status" -eq 0 ] || fail "$name/$name.csv was not replaced"
    cli export "$name/$name.csv" --timeline "$name/$name-timeline.csv" --oscar "$name/$name"
    [ "$status" -eq 0 ] || fail "export of $name/$name.csv failed"
    [ "$(sha256sum <"$data/$name/$name-timeline.csv" | cut -d' ' -f1)" = "$expected_timeline" ] ||
      fail "$name/$name-timeline.csv is not the Linux build's timeline"
    [ "$(find "$data/$name/$name" -name '*.dat' | wc -l)" -eq 16 ] ||
      fail "the OSCAR files are not in $name/$name"
    [ "$(cd "$data/$name" && find . -maxdepth 1 -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')" = \
      "./$name ./$name-timeline.csv ./$name.bin ./$name.csv " ] ||
      fail "not the files named $name: $(ls -a "$data/$name")"
  done
  cp "$image" "$data/in.bin"
  cli convert in.bin r1.csv
  [ "$status" -eq 0 ] || fail "convert into r1.csv failed"
  cli convert in.bin r1.csv
  [ "$status" -eq 0 ] || fail "r1.csv was not replaced in the current folder"
  cmp -s "$data/r1.csv" "$data/${kNames[0]}/${kNames[0]}.csv" || fail "r1.csv is not the CSV"
}

# The history where a Windows user has it, %LOCALAPPDATA%\DOVRA Reader\nights.sqlite3, or where
# DOVRA_STORE or --store names it: import, nights --json (the Linux build's bytes), a download
# kept there, the person in the console's code page, a backup and forget.
case_history() {
  local local_app_data expected
  local_app_data="$("$wine_run" "$prefix" cmd /c echo %LOCALAPPDATA% | tr -d '\r')"
  local_app_data="$prefix/drive_c/$(printf '%s' "${local_app_data#?:\\}" | tr '\\' /)"
  local history="$local_app_data/DOVRA Reader/nights.sqlite3"
  rm -rf "$local_app_data/DOVRA Reader"
  cp "$image" "$data/sample-memory.bin"
  cli import sample-memory.bin
  [ "$status" -eq 0 ] || fail "the import failed"
  [ -f "$history" ] || fail "no history at $history"
  cli nights --json
  expected="$(awk '$2 == "sample-memory/history/nights.json" { print $1 }' \
    "$source/tests/data/sample_outputs.sha256")"
  [ "$(sha256sum <"$work/out" | cut -d' ' -f1)" = "$expected" ] ||
    fail "nights --json differs from the Linux build's"
  cli person --name "山田 花子"
  [ "$status" -eq 0 ] || fail "the person was not kept"
  LC_ALL=C grep -q -a -F -- "$(printf 'name: 山田 花子' | iconv -f UTF-8 -t CP932)" "$work/out" ||
    fail "the person's name is not in code page 932"
  # A second person, their own copy of the same night, and the study's conditions of person 1's.
  cli person --add --name "鈴木 太郎" --born 1950-01-02
  [ "$status" -eq 0 ] && grep -q '^person: 2' "$work/out" || fail "person 2 was not added"
  cli person --list
  LC_ALL=C grep -q -a -F -- "$(printf '鈴木 太郎' | iconv -f UTF-8 -t CP932)" "$work/out" ||
    fail "person --list does not show person 2 in code page 932"
  cli import --person 2 sample-memory.bin
  [ "$status" -eq 0 ] || fail "the import for person 2 failed"
  cli nights --person 2 --json
  grep -q '"person": 2' "$work/out" || fail "person 2's nights are not theirs"
  cli conditions --person 1 --room-air 1
  [ "$status" -eq 0 ] || fail "the conditions were not kept"
  cli nights --person 1 --json
  grep -q '"id": 1, .*"oxygen_l_min": 0}' "$work/out" || fail "night 1's room air is not listed"
  cli person --person 1
  [ "$status" -eq 0 ] || fail "person 1 was not chosen again"
  cli --help
  grep -q -E '^ +nights ' "$work/out" || fail "--help does not list the history's commands"
  grep -q -F "The night viewer and its PDF report are in the Linux version only." "$work/out" ||
    fail "--help does not say what is Linux-only"
  cli backup copy.sqlite3
  [ "$status" -eq 0 ] && [ -f "$data/copy.sqlite3" ] || fail "no backup"
  cli forget 1
  [ "$status" -eq 0 ] || fail "forget failed"
  cli nights --json
  ! grep -q '"id": 1,' "$work/out" || fail "the forgotten night is still listed"
  rm -rf "$local_app_data/DOVRA Reader"

  # DOVRA_STORE, and a download kept in the history it names.
  with_driver
  export DOVRA_FAKE_D2XX_IMAGE DOVRA_STORE
  DOVRA_FAKE_D2XX_IMAGE="$(winpath "$image")"
  DOVRA_STORE="$(winpath "$data/kept.sqlite3")"
  cli download --output memory.csv
  [ "$status" -eq 0 ] || fail "the download failed"
  unset DOVRA_STORE
  cli nights --store kept.sqlite3 --json
  [ "$(sha256sum <"$work/out" | cut -d' ' -f1)" = "$expected" ] ||
    fail "the downloaded nights differ from the Linux build's"
  [ ! -e "$local_app_data/DOVRA Reader" ] || fail "DOVRA_STORE was not followed"
}

declare -F "case_$case_name" >/dev/null || { echo "no case $case_name" >&2; exit 2; }
"case_$case_name"
passed=1
echo "passed: $case_name"
