#!/usr/bin/env bash
# Runs the program in real GTK windows on the X display given by xvfb-run, answers its boxes with
# the keyboard and records what a user would see: window geometries and a screenshot.
# Usage: gtk_session.sh PROGRAM DEMO_DIR OUT_DIR
set -u
program=$1 demo=$2 out=$3
mkdir -p "$out"
cd "$demo" || exit 2

"$program" //gui:gtk //transcript:"$out/transcript.jsonl" 2>"$out/stderr" &
pid=$!

# Waits for a window with that exact title and prints its id.
wait_window() {
  local id=""
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

answer() {  # title key
  local id
  id=$(wait_window "$1") || { echo "no window titled $1" >>"$out/errors"; return 1; }
  echo "$1" >>"$out/seen"
  sleep 0.3
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key --window "$id" "$2"
}

answer "Vaxo Team Information" Return   # Yes is the default button
answer "Information" Return             # the welcome box
main=$(wait_window "phy - vaxo _less 3 \(Ombrelle\)") || echo "no main window" >>"$out/errors"
if [ -n "${main:-}" ]; then
  sleep 0.5
  xdotool getwindowgeometry --shell "$main" >"$out/geometry"
  import -window root "$out/screen.png"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
