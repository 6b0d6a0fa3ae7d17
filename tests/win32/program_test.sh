#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# "DOVRA Reader.exe" end to end under Wine and Xvfb, answered with xdotool the way a user
# answers it, against the fake Ftd2xx.dll serving a memory image with the pause/resume protocol.
# Usage: program_test.sh CASE BUILD_DIR SOURCE_DIR    (ctest runs one case per entry)
# A failed case keeps its folder and says where; E2E_KEEP=1 also leaves its processes running.
set -Eeuo pipefail
# A command that ends the run through set -e says which it was: no case fails without a word.
# (The case's own shell only: a command substitution's failures are its caller's to judge.)
trap 'ended=$?; [ "$BASHPID" != "$$" ] ||
  echo "FAILED: line $LINENO: \"$BASH_COMMAND\" ended with status $ended" >&2' ERR

case_name="$1"
build="$(cd "$2" && pwd)"
source="$(cd "$3" && pwd)"
export WINE_RUN="$source/tools/wine-run.sh"
export PREFIX="$build/wineprefix"
WINDOW_TEXTS="$(printf 'Z:%s' "${build//\//\\}")\\tests\\win32\\window_texts.exe"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/dovra-win-e2e.XXXXXX")"
# shellcheck source=e2e_lib.sh
source "$source/tests/win32/e2e_lib.sh"
passed=0
# A failed run keeps its folder (the screen at the failure, the program's output).
trap '[ -n "${E2E_KEEP:-}" ] || e2e_cleanup; [ "$passed" = 1 ] && rm -rf "$WORK"' EXIT

readonly kDeviceMessage="ケーブルの接続，もしくはドライバーの設定を確認してください"
readonly kBox='^DOVRA Reader$'
image="$source/samples/sample-memory.bin"
# What the confirmation says the sample memory holds, with its newest night's figures as
# `dovra-cli summary` prints them: recording 6 (the 7th, 28 hours long, is no night). A number
# and its unit are held together by a no-break space.
readonly kSampleSummary='記録は [0-9]+ 件です。 最初の記録：20[0-9-]+ [0-9:]+ 最後の記録：20[0-9-]+ [0-9:]+ 最新の夜：ODI3 11\.90/h、T90 9:56:06 \(43\.0( | )%\)、最低 SpO2 80( | )%$'
readonly kSampleSummaryEnglish='It holds [0-9]+ recordings\. First record: 20[0-9-]+ [0-9:]+ Last record: 20[0-9-]+ [0-9:]+ Newest night: ODI3 11\.90/h, T90 9:56:06 \(43\.0( | )%\), lowest SpO2 80( | )%$'


# The program's folder as the user has it: the program (the build's, or DOVRA_PROGRAM_EXE, as
# from the zip), and the cable's Ftd2xx.dll beside it unless the case says otherwise.
program="$WORK/program"
mkdir -p "$program"
cp "${DOVRA_PROGRAM_EXE:-$build/bin/DOVRA Reader.exe}" "$program/"
with_driver() { cp "$build/fake_d2xx/complete/Ftd2xx.dll" "$program/"; }

csv="$WORK/data/DOVRA_memory.csv"
mkdir -p "$WORK/data"
files_in_data() { find "$WORK/data" -mindepth 1 | wc -l; }

# Waits for the application's message box, checks its text, and clicks its OK button.
expect_box() {
  local listing text
  listing="$(e2e_wait_window "$kBox")"
  text="$(printf '%s\n' "$listing" | awk '$1 == "control" && $3 == "Static" && NF > 10 {
            line = $0; for (i = 1; i <= 10; i++) sub(/^[^ ]* /, "", line); print line; exit }')"
  [ "$text" = "$1" ] || e2e_fail "expected the message '$1', saw '$text'"
  e2e_click 1 "$listing"  # IDOK
  e2e_wait_gone "$(e2e_handle "$listing")"
}

# The program's questions before it replaces or creates the chosen file, in front of the Save-As
# window, which stays open behind them: answered Yes.
answer_prompt() {
  local listing
  listing="$(e2e_wait_window "$1")"
  printf '%s\n' "$listing" | grep -q -E '^window [^ ]+ [^ ]+ [^ ]+ ([^ ]+ ){4}DOVRA Reader$' ||
    e2e_fail "the prompt is not titled with the program's name: $listing"
  e2e_windows | grep -q -E '^window .* (名前を付けて保存|Save As)$' ||
    e2e_fail "the Save-As dialog is not open behind its prompt"
  e2e_click 6 "$listing"  # IDYES
  e2e_wait_gone "$(e2e_handle "$listing")"
}
confirm_overwrite() { answer_prompt '(既に存在します|already exists)'; }
confirm_create() { answer_prompt '(は存在しません|does not exist)'; }

# The confirmation of a written file: it names the file and what it holds, and offers its
# buttons side by side (Undo first where the history took something); prints its listing.
wait_saved() {
  local listing text file="${2:-$csv}"
  listing="$(e2e_wait_settled_window '(に保存しました|was saved to)')"
  text="$(e2e_control_text 1001 "$listing")"
  printf '%s\n' "$text" | grep -q -F -e "$(e2e_winpath "$file") に保存しました。" \
    -e "was saved to $(e2e_winpath "$file")." ||
    e2e_fail "the confirmation does not name the file: $text"
  printf '%s\n' "$text" | grep -q -E "$1" || e2e_fail "the confirmation says '$text', not /$1/"
  [ "$(e2e_control_text 6 "$listing")|$(e2e_control_text 7 "$listing")|$(e2e_control_text 2 "$listing")" = \
    "フォルダーを開く|OSCAR 用に保存|閉じる" ] ||
    [ "$(e2e_control_text 6 "$listing")|$(e2e_control_text 7 "$listing")|$(e2e_control_text 2 "$listing")" = \
      "Open Folder|Save for OSCAR|Close" ] || e2e_fail "not the confirmation's buttons: $listing"
  # No viewer on Windows, so no "Show the Night".
  ! printf '%s\n' "$listing" | grep -q -E '(夜の記録を表示|Show the Night)$' ||
    e2e_fail "the confirmation offers the viewer: $listing"
  # Side by side inside the box, none over another (widened to their labels).
  printf '%s\n' "$listing" | awk '$1 == "window" { left = $5; right = $5 + $7 }
      $1 == "control" && ($2 == 8 || $2 == 6 || $2 == 7 || $2 == 2) { x[$2] = $7; end[$2] = $7 + $9 }
      END { if (!(8 in x)) { x[8] = left; end[8] = left }
            exit !(left <= x[8] && end[8] <= x[6] && end[6] <= x[7] && end[7] <= x[2] && end[2] <= right) }' ||
    e2e_fail "the confirmation's buttons overlap or leave the box: $listing"
  printf '%s\n' "$listing"
}

# As wait_saved, then clicks the button given ($2, Close unless said); the confirmation ends
# only on Close.
expect_saved() {
  local listing button="${2:-2}"
  listing="$(wait_saved "$1")"
  e2e_click "$button" "$listing"
  [ "$button" = 2 ] && e2e_wait_gone "$(e2e_handle "$listing")"
  return 0
}

# "Save for OSCAR" on the confirmation: the folder typed into the shell's picker gets the files
# that the Linux build's `dovra-cli export --oscar` writes of the memory, byte for byte, and
# the user is told where they are and how to import them.
case_save_for_oscar() {
  with_driver
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
  e2e_answer_save_as "$csv"
  confirm_create
  expect_saved "$kSampleSummary" 7  # IDNO: Save for OSCAR
  local listing oscar="$WORK/data/oscar"
  mkdir -p "$oscar"
  listing="$(e2e_wait_window 'OSCAR 用のファイルを保存するフォルダー')"
  e2e_click 1152 "$listing"  # the picker's name box
  e2e_type "$(e2e_winpath "$oscar")"
  e2e_key Return
  e2e_wait_gone "$(e2e_handle "$listing")"
  listing="$(e2e_wait_window 'OSCAR 用のファイル [0-9]+ 個を')"
  local text
  text="$(printf '%s\n' "$listing" | awk '$1 == "control" && $3 == "Static" && NF > 10 {
            line = $0; for (i = 1; i <= 10; i++) sub(/^[^ ]* /, "", line); print line; exit }')"
  printf '%s\n' "$text" | grep -q -F "OSCAR 用のファイル 16 個を $(e2e_winpath "$oscar") に保存しました。" ||
    e2e_fail "the message does not say where the files are: $text"
  printf '%s\n' "$text" | grep -q -F "「データ」>「オキシメトリ ウィザード」(F7)" ||
    e2e_fail "the message does not say how to import them: $text"
  e2e_click 1 "$listing"  # OK
  e2e_wait_gone "$(e2e_handle "$listing")"
  (cd "$WORK/data" && find oscar -type f | LC_ALL=C sort | xargs sha256sum) |
    sed 's|  oscar/|  sample-memory/oscar/|' >"$WORK/oscar.sha256"
  grep '  sample-memory/oscar/' "$source/tests/data/sample_outputs.sha256" |
    diff -u - "$WORK/oscar.sha256" >&2 || e2e_fail "the OSCAR files differ from the Linux build's"
  # The confirmation is still there; the same folder again asks before the files are replaced,
  # and No keeps them.
  printf 'mine' >"$(find "$oscar" -type f | LC_ALL=C sort | head -n 1)"
  expect_saved "$kSampleSummary" 7
  listing="$(e2e_wait_window 'OSCAR 用のファイルを保存するフォルダー')"
  e2e_click 1152 "$listing"
  e2e_type "$(e2e_winpath "$oscar")"
  e2e_key Return
  e2e_wait_gone "$(e2e_handle "$listing")"
  listing="$(e2e_wait_window '(置き換え|replace)')"
  e2e_click 7 "$listing"  # IDNO
  e2e_wait_gone "$(e2e_handle "$listing")"
  [ "$(cat "$(find "$oscar" -type f | LC_ALL=C sort | head -n 1)")" = mine ] ||
    e2e_fail "Save for OSCAR replaced a file although the user said No"
  expect_saved "$kSampleSummary"
  e2e_wait_exit
}

# The memory the fake serves first, then falls silent, as a logger that stopped part-way.
partial_image() {
  head -c "$1" "$image" >"$WORK/partial.bin"
  e2e_winpath "$WORK/partial.bin"
}

# The program on the fake logger with the sample memory (its calls in driver.log): saved as
# $csv, the new file confirmed, the sample's confirmation seen, and the program ended.
download_sample() {
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")" \
    DOVRA_FAKE_D2XX_LOG="$(e2e_winpath "$WORK/driver.log")"
  e2e_answer_save_as "$csv"
  confirm_create
  expect_saved "$kSampleSummary"
  e2e_wait_exit
}

case_whole_download() {
  with_driver
  e2e_wine "$(e2e_winpath "$build/tests/win32/write_csv.exe")" "$(e2e_winpath "$image")" \
    "$(e2e_winpath "$WORK/expected.csv")" || e2e_fail "write_csv failed"
  download_sample
  cmp "$WORK/expected.csv" "$csv" || e2e_fail "the CSV differs from the memory's export"
  # The logger was started once, and paused and resumed by the fill of the receive queue.
  [ "$(grep -c -x 'FT_Write(01)' "$WORK/driver.log")" -eq 1 ] || e2e_fail "no single start command"
  grep -q -x 'FT_Write(FA)' "$WORK/driver.log" || e2e_fail "the logger was never paused"
  grep -q -x 'FT_Write(FB)' "$WORK/driver.log" || e2e_fail "the logger was never resumed"
  [ "$(files_in_data)" -eq 1 ] || e2e_fail "more than the CSV was left: $(ls -a "$WORK/data")"
}

case_replaces_existing_file() {
  with_driver
  printf 'old' >"$csv"
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
  e2e_answer_save_as "$csv"
  confirm_overwrite
  expect_saved "$kSampleSummary"
  e2e_wait_exit
  [ "$(head -c 9 "$csv")" = "Model,kv"$'\r' ] || e2e_fail "the old file was not replaced"
}

case_cancel_in_save_as() {
  with_driver
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
  e2e_wait_window '^(名前を付けて保存|Save As)$' >/dev/null
  e2e_key Escape
  e2e_wait_exit
  [ "$(files_in_data)" -eq 0 ] || e2e_fail "a file was created"
}

# The download dialog as the user sees it part-way: template 131's controls, then Cancel.
case_cancel_part_way() {
  with_driver
  printf 'old' >"$csv"
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(partial_image 5000)"
  e2e_answer_save_as "$csv"
  confirm_overwrite
  local listing
  listing="$(e2e_wait_dialog_showing 5000)"
  printf '%s\n' "$listing" | grep -q -E '^control 1 Button ([^ ]+ ){2}0 ([^ ]+ ){4}OK$' ||
    e2e_fail "the OK button is not there, hidden: $listing"
  printf '%s\n' "$listing" | grep -q -E '^control 2 Button ([^ ]+ ){2}1 ([^ ]+ ){4}キャンセル$' ||
    e2e_fail "no Cancel button: $listing"
  printf '%s\n' "$listing" | grep -q -i -E '^control 1018 msctls_progress32 ' ||
    e2e_fail "no progress bar: $listing"
  local style
  style="$(printf '%s\n' "$listing" | awk '/^window /{ print $4; exit }')"
  (( (16#$style & 16#00030000) == 0 )) || e2e_fail "the dialog has a minimise or maximise box"
  e2e_click 2 "$listing"  # Cancel
  expect_box "ダウンロードを中止しました。$(e2e_winpath "$csv") は元のままです。"
  e2e_wait_exit
  [ "$(cat "$csv")" = "old" ] || e2e_fail "the chosen file was changed by a cancelled download"
  [ "$(files_in_data)" -eq 1 ] || e2e_fail "a temporary file was left: $(ls -a "$WORK/data")"
}

# A logger that falls silent: after 10 s the dialog says so on a line of its own under the status
# line, which keeps its count, and goes on waiting until the user cancels.
case_silent_logger_hint() {
  with_driver
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(partial_image 5000)"
  e2e_answer_save_as "$csv"
  confirm_create
  local listing started=$SECONDS
  listing="$(e2e_wait_dialog_showing 5000)"
  local hint="ロガーから 10 秒間データが届いていません。電源とケーブルを確かめてください。待ち続けます。"
  until printf '%s\n' "$listing" | awk -v hint="$hint" '$1 == "control" && $2 == 1019 && $6 == 1 {
          line = $0; for (i = 1; i <= 10; i++) sub(/^[^ ]* /, "", line); found = line == hint }
          END { exit !found }'; do
    [ $((SECONDS - started)) -lt 30 ] || e2e_fail "no hint under the status line: $listing"
    sleep 0.5
    listing="$(e2e_wait_window "$e2e_dialog_title")"
  done
  [ $((SECONDS - started)) -ge 9 ] || e2e_fail "the hint came before the logger was silent 10 s"
  [ "$(e2e_control_text 1000 "$listing")" = " Recieved Data  5000 Byte" ] ||
    e2e_fail "the status line changed: $listing"
  e2e_click 2 "$listing"  # Cancel
  # No file was there: the message says it was not created, not that it was left as it was.
  expect_box "ダウンロードを中止しました。$(e2e_winpath "$csv") は作成していません。"
  e2e_wait_exit
  [ ! -e "$csv" ] || e2e_fail "a cancelled download created the file"
}

# Killed part-way (Task Manager's End task, a shutdown): the temporary file was marked to go
# with the program's last handle, so nothing but the chosen file is left, as it was.
case_killed_part_way() {
  with_driver
  printf 'old' >"$csv"
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(partial_image 5000)"
  e2e_answer_save_as "$csv"
  confirm_overwrite
  e2e_wait_dialog_showing 5000 >/dev/null
  local pid first deadline
  for pid in $(e2e_processes | cut -d' ' -f1); do
    first="$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)"
    case "$first" in *"DOVRA Reader.exe") kill -KILL "$pid" ;; esac
  done
  e2e_wait_exit
  deadline=$((SECONDS + E2E_DEADLINE_S))
  until [ "$(files_in_data)" -eq 1 ]; do  # Wine's server closes the killed program's handles
    [ $SECONDS -lt $deadline ] || e2e_fail "a temporary file was left: $(ls -a "$WORK/data")"
    sleep 0.2
  done
  [ "$(cat "$csv")" = "old" ] || e2e_fail "the chosen file was changed by a killed download"
}

# No Ftd2xx.dll in the program's folder. One in the current folder must not be used: anyone
# could have put it there.
case_no_library() {
  mkdir -p "$WORK/current"
  cp "$build/fake_d2xx/complete/Ftd2xx.dll" "$WORK/current/"
  e2e_start_program "$program" "$WORK/current" DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
  e2e_answer_save_as "$csv"
  confirm_create
  expect_box "Error: Can't Load ft8u245.dll"
  expect_box "FT_Close is not valid!"
  expect_box "$kDeviceMessage"
  e2e_wait_exit
  [ "$(files_in_data)" -eq 0 ] || e2e_fail "a file was created"
}

case_no_device() {
  with_driver
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_STATUS=FT_Open=2
  e2e_answer_save_as "$csv"
  confirm_create
  expect_box "$kDeviceMessage"
  e2e_wait_exit
  [ "$(files_in_data)" -eq 0 ] || e2e_fail "a file was created"
}

# The cable is pulled half-way: the dialog says so at once, in its status line and a message,
# and the program ends as after Cancel, the chosen file as it was. $1: the DOVRA_LANG setting.
link_lost() {
  local lang="$1" status message cancel listing
  with_driver
  printf 'old' >"$csv"
  if [ "$lang" = en ]; then
    status="Connection lost after 65536 of 131072 bytes"
    message="The connection to the logger was lost after 65536 of 131072 bytes; $(e2e_winpath "$csv") was left as it was."
    cancel="Cancel"
  else
    status="接続が切れました（65536 / 131072 バイト）"
    message="ロガーとの接続が 65536 / 131072 バイトの受信後に切れました。$(e2e_winpath "$csv") は元のままです。"
    cancel="キャンセル"
  fi
  e2e_start_program "$program" "$WORK" DOVRA_LANG="$lang" \
    DOVRA_FAKE_D2XX_IMAGE="$(partial_image 65536)" DOVRA_FAKE_D2XX_HANG_UP=1
  e2e_answer_save_as "$csv"
  confirm_overwrite
  # The message comes in front of the dialog, which shows the same in its status line.
  e2e_wait_window "$kBox" >/dev/null
  listing="$(e2e_wait_window "$e2e_dialog_title")"
  [ "$(e2e_control_text 1000 "$listing")" = "$status" ] ||
    e2e_fail "the status line does not say '$status': $listing"
  [ "$(e2e_control_text 2 "$listing")" = "$cancel" ] ||
    e2e_fail "the Cancel button is not '$cancel': $listing"
  expect_box "$message"
  e2e_wait_exit
  [ "$(cat "$csv")" = "old" ] || e2e_fail "the chosen file was changed"
  [ "$(files_in_data)" -eq 1 ] || e2e_fail "a temporary file was left: $(ls -a "$WORK/data")"
}
case_link_lost() { link_lost ja; }
case_link_lost_in_english() { link_lost en; }

# The names table, typed into the Save-As dialog: names from outside code page 932 (é),
# outside 1252 (夜, 𠮷), in neither (〜 U+301C), beyond UTF-16's first plane (𠮷, 😀), as the
# folder and the file. Each is asked about, confirmed and written under exactly that name; the
# look-alike beside it (cafe.csv for café.csv) stays as it was. ctest runs it in a Japanese and an
# English locale (code pages 932 and 1252), the program's texts in Japanese in both.
case_names() {
  with_driver
  e2e_wine "$(e2e_winpath "$build/tests/win32/write_csv.exe")" "$(e2e_winpath "$image")" \
    "$(e2e_winpath "$WORK/expected.csv")" || e2e_fail "write_csv failed"
  local name folder run=0
  for name in "café" "夜〜朝" "𠮷野家" "😀"; do
    # A desktop for each run: the last one's may still be there, and would take the program.
    run=$((run + 1))
    e2e_desktop="$e2e_marker-$run"
    folder="$WORK/data/$name"
    mkdir -p "$folder"
    printf 'old' >"$folder/cafe.csv"
    csv="$folder/$name.csv"
    e2e_start_program "$program" "$WORK" DOVRA_LANG=ja DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
    e2e_answer_save_as "$csv"
    answer_prompt "$name\\.csv (は存在しません|does not exist)"
    expect_saved "$kSampleSummary"
    e2e_wait_exit
    cmp "$WORK/expected.csv" "$csv" || e2e_fail "$name.csv is not the memory's CSV"
    [ "$(cat "$folder/cafe.csv")" = old ] || e2e_fail "cafe.csv beside $name.csv was changed"
    [ "$(find "$folder" -mindepth 1 | wc -l)" -eq 2 ] ||
      e2e_fail "more than $name.csv was left: $(ls -a "$folder")"
  done
}

# dovra-cli.exe of the build, on this run's history.
cli() {
  e2e_wine "$(e2e_winpath "$build/bin/dovra-cli.exe")" "$@" --store "$(e2e_winpath "$e2e_store")"
}

# How many recordings this run's history holds.
stored_recordings() {
  cli nights --json | tr -d '\r' | grep -c '"id": ' || true
}

# Every download is kept in the history, as the nights of the person chosen last, and the
# confirmation says whose and how many in the user's language; Undo takes just those back and
# says so, and the confirmation stays until Close. ctest runs it in a Japanese and an English
# locale (code pages 932 and 1252), with the program's texts in each one's language, and a
# person whose name neither code page holds whole.
case_history() {
  local lang="${DOVRA_TEST_LANG:-ja}" kept undone listing summary="$kSampleSummary"
  local person="山田 花子 (Zoë)"
  if [ "$lang" = en ]; then
    summary="$kSampleSummaryEnglish"
    kept="4 new nights kept in the history of $person"
    undone="4 nights removed from the history of $person"
  else
    kept="4 件の新しい夜を $person さんの記録に保存しました"
    undone="4 件の夜を $person さんの記録から削除しました"
  fi
  with_driver
  cli person --add --name "$person" >/dev/null || e2e_fail "dovra-cli.exe person --add failed"
  e2e_wine "$(e2e_winpath "$build/tests/win32/write_csv.exe")" "$(e2e_winpath "$image")" \
    "$(e2e_winpath "$WORK/expected.csv")" || e2e_fail "write_csv failed"
  local run
  for run in keep undo; do
    e2e_desktop="$e2e_marker-$run"
    rm -f "$csv"
    e2e_start_program "$program" "$WORK" DOVRA_LANG="$lang" \
      DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
    e2e_answer_save_as "$csv"
    confirm_create
    listing="$(wait_saved "$summary")"
    [ "$(e2e_control_text 1002 "$listing")" = "$kept" ] ||
      e2e_fail "the confirmation does not say '$kept': $listing"
    [ "$(stored_recordings)" -eq 7 ] || e2e_fail "the history does not hold the 7 recordings"
    if [ "$run" = undo ]; then
      e2e_click 8 "$listing"
      local deadline=$((SECONDS + E2E_DEADLINE_S))
      until [ "$(e2e_control_text 1002 "$(e2e_wait_window "$kBox")")" = "$undone" ]; do
        [ $SECONDS -lt $deadline ] || e2e_fail "Undo did not say '$undone'"
        sleep 0.2
      done
      listing="$(e2e_wait_settled_window "$kBox")"
      printf '%s\n' "$listing" | grep -q -E '^control 8 Button 5801' ||
        e2e_fail "Undo is still offered after it was done: $listing"
      [ "$(stored_recordings)" -eq 0 ] || e2e_fail "Undo left recordings in the history"
    fi
    e2e_click 2 "$listing"
    e2e_wait_gone "$(e2e_handle "$listing")"
    e2e_wait_exit
    cmp "$WORK/expected.csv" "$csv" || e2e_fail "the CSV differs from the memory's export"
    # The same memory again would bring nothing new: the second run gets a history of its own.
    if [ "$run" = keep ]; then
      e2e_store="$WORK/history-2/nights.sqlite3"
      cli person --add --name "$person" >/dev/null || e2e_fail "dovra-cli.exe person --add failed"
    fi
  done
}

# A history that cannot take the nights is said in the confirmation beside the written CSV,
# with the command that keeps them later, and the store's file stays byte for byte as it was:
# another program's file, a history of a newer version, a store whose folder cannot be made (a
# file is in its place). (A read-only file is no case here: the tests may run as root, for whom
# Wine writes into it.)
case_history_not_kept() {
  with_driver
  local kind store listing note run=0
  for kind in foreign newer no_folder; do
    run=$((run + 1))
    e2e_desktop="$e2e_marker-$run"
    store="$WORK/$kind/nights.sqlite3"
    mkdir -p "$WORK/$kind"
    case "$kind" in
      foreign) printf 'an address book, not a history\n' >"$store" ;;
      newer)
        e2e_store="$store"
        cli person --name Someone >/dev/null || e2e_fail "dovra-cli.exe person failed"
        python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("PRAGMA journal_mode=DELETE"); c.execute("PRAGMA user_version = 99"); c.commit()' "$store"
        ;;
      no_folder)
        printf 'a file where the folder would be\n' >"$WORK/$kind/folder"
        store="$WORK/$kind/folder/nights.sqlite3"
        ;;
    esac
    local watched="$store"
    [ "$kind" = no_folder ] && watched="$WORK/$kind/folder"
    cp "$watched" "$WORK/$kind.before"
    rm -f "$csv"
    e2e_start_program "$program" "$WORK" DOVRA_LANG=ja DOVRA_STORE="$(e2e_winpath "$store")" \
      DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
    e2e_answer_save_as "$csv"
    confirm_create
    listing="$(wait_saved "$kSampleSummary")"
    note="$(e2e_control_text 1002 "$listing")"
    printf '%s\n' "$note" | grep -q -F '夜の記録には保存できませんでした（CSV ファイルは保存済みです）。' ||
      e2e_fail "the confirmation does not say that the history did not keep them: $note"
    printf '%s\n' "$note" | grep -q -F "dovra-cli import \"$(e2e_winpath "$csv")\"" ||
      e2e_fail "the confirmation does not say how to keep them later: $note"
    ! printf '%s\n' "$listing" | grep -q -E '^control 8 ' || e2e_fail "Undo offered: $listing"
    e2e_click 2 "$listing"
    e2e_wait_exit
    [ "$(head -c 9 "$csv")" = "Model,kv"$'\r' ] || e2e_fail "the CSV was not written"
    cmp "$WORK/$kind.before" "$watched" || e2e_fail "the $kind store's file was changed"
  done
}

# Save-As starts in the folder used last: a name typed alone goes there, in the next start.
case_save_as_last_folder() {
  with_driver
  local first="$WORK/data/夜 first"
  mkdir -p "$first"
  csv="$first/one.csv"
  e2e_start_program "$program" "$WORK" DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
  e2e_answer_save_as "$csv"
  confirm_create
  expect_saved "$kSampleSummary"
  e2e_wait_exit
  e2e_desktop="$e2e_marker-2"
  csv="$first/two.csv"
  e2e_start_program "$program" "$WORK/data" DOVRA_FAKE_D2XX_IMAGE="$(e2e_winpath "$image")"
  e2e_answer_save_as "two.csv"
  confirm_create
  expect_saved "$kSampleSummary"
  e2e_wait_exit
  [ -s "$csv" ] || e2e_fail "two.csv did not go into the folder used last: $(ls -a "$first" "$WORK/data")"
}

# "Check by reading twice": --verify keeps the setting for this start and the ones after it
# (the logger is asked for its memory twice), --no-verify sets it back.
case_verify() {
  with_driver
  local run starts
  for run in --verify "" --no-verify; do
    e2e_desktop="$e2e_marker$run-x"
    rm -f "$csv" "$WORK/driver.log"
    if [ -n "$run" ]; then e2e_program_args=("$run"); else e2e_program_args=(); fi
    download_sample
    starts="$(grep -c -x 'FT_Write(01)' "$WORK/driver.log" || true)"
    case "$run" in
      --no-verify) [ "$starts" -eq 1 ] || e2e_fail "--no-verify still reads $starts times" ;;
      *) [ "$starts" -eq 2 ] || e2e_fail "after --verify ($run) the memory was read $starts times" ;;
    esac
  done
  e2e_program_args=()
}

# --help says what the program keeps and what this build cannot do, and starts no download.
case_help() {
  e2e_program_args=(--help)
  e2e_start_program "$program" "$WORK"
  local listing text
  listing="$(e2e_wait_window 'Usage: "DOVRA Reader.exe"')"
  text="$(printf '%s\n' "$listing" | awk '$1 == "control" && $3 == "Static" && NF > 10 {
            line = $0; for (i = 1; i <= 10; i++) sub(/^[^ ]* /, "", line); print line; exit }')"
  printf '%s\n' "$text" | grep -q -F 'nights.sqlite3' || e2e_fail "--help does not name the history: $text"
  printf '%s\n' "$text" | grep -q -F 'in the Linux version only' ||
    e2e_fail "--help does not say what is Linux-only: $text"
  printf '%s\n' "$text" | grep -q -F -- '--verify' || e2e_fail "--help does not list --verify: $text"
  e2e_click 1 "$listing"
  e2e_wait_exit
}

declare -F "case_$case_name" >/dev/null || { echo "no case $case_name" >&2; exit 2; }
e2e_start_screen
"case_$case_name"
passed=1
echo "passed: $case_name"
