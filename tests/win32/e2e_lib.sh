# SPDX-License-Identifier: MIT
# Helpers for running "DOVRA Reader.exe" as a user would: under Wine, on a virtual desktop of
# its own on a private Xvfb screen, typed at with xdotool and read through window_texts.exe.
# Sourced by program_test.sh and tools/windows-screenshot.sh, which set:
#   WINE_RUN      tools/wine-run.sh        PREFIX        the Wine prefix to run in
#   WINDOW_TEXTS  window_texts.exe         WORK          a fresh folder for this run
#   build         the Windows build tree
# Every wait has a deadline; nothing assumes how fast the machine is.

E2E_DEADLINE_S="${E2E_DEADLINE_S:-60}"
e2e_marker="dovra-e2e-$$-$RANDOM"
e2e_desktop="$e2e_marker"
e2e_program_pid=""
e2e_xvfb_pid=""
# The download dialog's title as the build's version.h gives it, as a pattern for
# e2e_wait_window.
e2e_dialog_title="^$(sed -n 's/^#define DOVRA_DIALOG_TITLE "\(.*\)"$/\1/p' \
  "$build/base/include/dovra/version.h" | sed 's/[].[\\^$*+?(){}|]/\\&/g')\$"

# This run's Wine processes, as "pid command": those started with this run's marker that run
# on its desktop or from its folder. Wine's shared services may have been started with the
# marker too, when this run happened to start the Wine server; they serve other runs as well.
e2e_processes() {
  local pid command
  for pid in $(grep -l -s -a "DOVRA_E2E_RUN=$e2e_marker" /proc/[0-9]*/environ 2>/dev/null |
               cut -d/ -f3); do
    [ "$pid" != "$$" ] || continue
    command="$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" || continue
    case "$command" in
      *"$e2e_desktop"* | *"$(basename "$WORK")"*) printf '%s %s\n' "$pid" "$command" ;;
    esac
  done
}

e2e_fail() {
  echo "FAILED: $*" >&2
  echo "--- this run's processes:" >&2
  e2e_processes >&2 || true
  if [ -n "${DISPLAY:-}" ]; then
    echo "--- windows on the desktop:" >&2
    e2e_windows >&2 || true
    import -window root "$WORK/failure.png" 2>/dev/null && echo "--- screen: $WORK/failure.png" >&2
  fi
  exit 1
}

# The Windows form of a Linux path: Wine's drive Z: is the root folder.
e2e_winpath() {
  local path="$1"
  printf 'Z:%s' "${path//\//\\}"
}

e2e_start_screen() {
  Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1024x768}x24" -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  e2e_xvfb_pid=$!
  disown  # ended by e2e_cleanup, without the shell's report of it
  local deadline=$((SECONDS + E2E_DEADLINE_S))
  while [ ! -s "$WORK/display" ]; do
    [ $SECONDS -lt $deadline ] || e2e_fail "Xvfb did not start"
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$WORK/display")"
}

# Ends what this run started, by process id: the X server and this run's Wine processes (the
# program, its desktop, the window reader). Quiet: the shell would report each ended job.
e2e_cleanup() {
  e2e_cleanup_quietly 2>/dev/null
}
e2e_cleanup_quietly() {
  local pid
  for pid in $(e2e_processes | cut -d' ' -f1); do
    kill "$pid" 2>/dev/null || true
  done
  [ -n "$e2e_xvfb_pid" ] && kill "$e2e_xvfb_pid" 2>/dev/null || true
}

e2e_wine() {
  DOVRA_E2E_RUN="$e2e_marker" "$WINE_RUN" "$PREFIX" "$@"
}

# The history that the program keeps the run's downloads in: this run's own, never the prefix's
# (a case may name another with DOVRA_STORE=...).
e2e_store="$WORK/history/nights.sqlite3"
# The size of the program's Wine desktop (and E2E_SCREEN the X screen's).
E2E_DESKTOP="${E2E_DESKTOP:-800x600}"
# The program's command line, for the next start.
e2e_program_args=()

# e2e_start_program FOLDER WORKING_FOLDER [NAME=VALUE...]: starts FOLDER/DOVRA Reader.exe on
# this run's desktop, in WORKING_FOLDER, with the given environment.
e2e_start_program() {
  local folder="$1" cwd="$2"
  shift 2
  (cd "$cwd" && exec env DOVRA_STORE="$(e2e_winpath "$e2e_store")" "$@" \
     DOVRA_E2E_RUN="$e2e_marker" "$WINE_RUN" "$PREFIX" explorer \
     "/desktop=$e2e_desktop,$E2E_DESKTOP" "$(e2e_winpath "$folder/DOVRA Reader.exe")" \
     "${e2e_program_args[@]}" \
     >"$WORK/program.log" 2>&1) &
  e2e_program_pid=$!
  disown
}

# Nothing at all while the desktop does not exist yet.
e2e_windows() {
  { e2e_wine "$WINDOW_TEXTS" "$e2e_desktop" 2>/dev/null || true; } | tr -d '\r'
}

# Waits for a top-level window whose title, or the text of one of whose controls, matches the
# extended regular expression, and prints what window_texts says about it and its controls.
e2e_wait_window() {
  local pattern="$1" deadline=$((SECONDS + E2E_DEADLINE_S))
  while :; do
    if e2e_windows | awk -v re="$pattern" '
         function flush() { if (block != "" && hit && !done) { printf "%s", block; done = 1 } }
         /^window / { flush(); block = ""; hit = 0 }
         { text = $0; n = ($1 == "window") ? 8 : 10
           for (i = 1; i <= n; i++) sub(/^[^ ]* /, "", text)
           if (text ~ re) hit = 1; block = block $0 "\n" }
         END { flush(); exit !done }'; then
      return 0
    fi
    [ $SECONDS -lt $deadline ] || e2e_fail "no window showing /$pattern/ appeared"
    kill -0 "$e2e_program_pid" 2>/dev/null || e2e_fail "the program ended before /$pattern/ appeared"
    sleep 0.2
  done
}

# As e2e_wait_window, once two looks in a row see the window the same: a box whose buttons are
# still being laid out (the confirmation widens its own) is not clicked where a button was.
e2e_wait_settled_window() {
  local pattern="$1" deadline=$((SECONDS + E2E_DEADLINE_S)) listing previous=""
  listing="$(e2e_wait_window "$pattern")"
  until [ "$listing" = "$previous" ]; do
    [ $SECONDS -lt $deadline ] || e2e_fail "the window showing /$pattern/ never settled"
    sleep 0.2
    previous="$listing"
    listing="$(e2e_wait_window "$pattern")"
  done
  printf '%s\n' "$listing"
}

# Prints the download dialog's window listing once its status line shows `bytes` received.
e2e_wait_dialog_showing() {
  local bytes="$1" deadline=$((SECONDS + E2E_DEADLINE_S)) listing
  while :; do
    listing="$(e2e_wait_window "$e2e_dialog_title")"
    if [ "$(e2e_control_text 1000 "$listing")" = " Recieved Data  $bytes Byte" ]; then
      printf '%s\n' "$listing"
      return 0
    fi
    [ $SECONDS -lt $deadline ] || e2e_fail "the dialog never showed $bytes bytes: $listing"
    sleep 0.2
  done
}

# The handle of the window in a listing (from e2e_wait_window).
e2e_handle() {
  printf '%s\n' "$1" | awk '$1 == "window" { print $2; exit }'
}

# Waits until the window with this handle has gone.
e2e_wait_gone() {
  local handle="$1" deadline=$((SECONDS + E2E_DEADLINE_S))
  while e2e_windows | grep -q "^window $handle "; do
    [ $SECONDS -lt $deadline ] || e2e_fail "window $handle did not close"
    sleep 0.2
  done
}

# Keyboard input goes to the Wine desktop's X window; Wine hands it to its focused window.
e2e_focus_desktop() {
  local window
  window=$(xdotool search --name "^$e2e_desktop - " 2>/dev/null | head -n 1)
  [ -n "$window" ] || e2e_fail "no Wine desktop window on $DISPLAY"
  xdotool mousemove --window "$window" 400 300
  xdotool windowfocus "$window"
}

e2e_key() {
  e2e_focus_desktop
  xdotool key --delay 50 "$@"
}

e2e_type() {
  e2e_focus_desktop
  xdotool type --delay 15 "$1"
}

# The text of control ID in a window listing (from e2e_wait_window).
e2e_control_text() {
  printf '%s\n' "$2" | awk -v id="$1" '$1 == "control" && $2 == id {
      line = $0; for (i = 1; i <= 10; i++) sub(/^[^ ]* /, "", line); print line; exit }'
}

# Clicks control ID of the window in a listing (from e2e_wait_window), as a user clicks a
# button: a mouse click needs no keyboard focus.
e2e_click() {
  local place window
  place="$(printf '%s\n' "$2" | awk -v id="$1" '$1 == "control" && $2 == id && $6 == 1 {
      print int($7 + $9 / 2), int($8 + $10 / 2); exit }')"
  [ -n "$place" ] || e2e_fail "no control $1 to click in: $2"
  window=$(xdotool search --name "^$e2e_desktop - " 2>/dev/null | head -n 1)
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $place click 1
}

# The text of the Save-As dialog's file-name field.
e2e_save_as_name() {
  e2e_wait_window '^(名前を付けて保存|Save As)$' | awk '$1 == "control" && $3 == "Edit" && !done {
      line = $0; for (i = 1; i <= 10; i++) sub(/^[^ ]* /, "", line); name = line; done = 1 }
      END { print name }'
}

# The Save-As dialog: types the path (or a name, in the folder it shows) into its file-name field and confirms once the field shows
# it. xdotool types a character that the keyboard has no key for (〜, 𠮷) through a key that it
# maps for the moment, and on a loaded machine loses the next such character when it follows too
# soon: ASCII goes in runs, every other character alone, each waited for in the field and typed
# again if it did not arrive.
e2e_answer_save_as() {
  local LC_ALL=C.UTF-8  # ${rest:0:1} is one character, not one byte
  local wanted rest typed="" chunk shown deadline unchanged
  # A Linux path is typed as Windows names it; anything else (a bare name) as it is.
  case "$1" in
    /*) wanted="$(e2e_winpath "$1")" ;;
    *) wanted="$1" ;;
  esac
  rest="$wanted"
  e2e_wait_window '^(名前を付けて保存|Save As)$' >/dev/null
  e2e_key ctrl+a BackSpace
  while [ -n "$rest" ]; do
    if [[ "$rest" =~ ^([\ -~]+) ]]; then chunk="${BASH_REMATCH[1]}"; else chunk="${rest:0:1}"; fi
    rest="${rest:${#chunk}}"
    e2e_type "$chunk"
    deadline=$((SECONDS + E2E_DEADLINE_S))
    unchanged=0
    until shown="$(e2e_save_as_name)" && [ "$shown" = "$typed$chunk" ]; do
      [ $SECONDS -lt $deadline ] || e2e_fail "Save-As shows '$shown', not '$typed$chunk'"
      # Lost on the way: three looks in a row show only what came before it.
      if [ "$shown" = "$typed" ]; then unchanged=$((unchanged + 1)); else unchanged=0; fi
      if [ "$unchanged" -ge 3 ]; then
        e2e_type "$chunk"
        unchanged=0
      fi
    done
    typed+="$chunk"
  done
  e2e_key Return
}

# Whether the program's own process is still there. Wine's desktop process may outlive it for
# a while; that is no part of the program.
e2e_program_running() {
  local pid program
  for pid in $(e2e_processes | cut -d' ' -f1); do
    program="$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)"
    case "$program" in *"DOVRA Reader.exe") return 0 ;; esac
  done
  return 1
}

e2e_wait_exit() {
  local deadline=$((SECONDS + E2E_DEADLINE_S))
  while e2e_program_running; do
    [ $SECONDS -lt $deadline ] || e2e_fail "the program did not end"
    sleep 0.2
  done
}
