#!/usr/bin/env bash
# Runs kitdemo's lesson in real GTK windows on the display that xvfb-run gives, as a user would:
# answers the boxes with the keyboard, clicks the button with the mouse, and closes the window
# (once while Escape is held down, which the kit ignores). Leaves in OUT: transcript.jsonl,
# geometry, screen.png, question_box.png, info_box.png, stop_box.png, seen (steps done), errors (steps that failed), alive_after_escape_close,
# exitcode.
# Usage: gtk_run.sh KITDEMO XCLOSE OUT   (OUT holds the picture files and is the current folder)
set -u
demo=$1 xclose=$2 out=$3
cd "$out" || exit 2
export NO_AT_BRIDGE=1

"$demo" lesson //gui:gtk //transcript:"$out/transcript.jsonl" >"$out/stdout" 2>"$out/stderr" </dev/null &
pid=$!

fail() { echo "$1" >>"$out/errors"; }

# wait_window TITLE [TENTHS], wait_gone ID
. "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

answer() {  # title keys...
  local title=$1 id
  shift
  id=$(wait_window "$title") || { fail "no box titled $title"; return 1; }
  sleep 0.3
  [ -n "${shot:-}" ] && import -window root "$out/$shot"
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key --clearmodifiers "$@"
  wait_gone "$id" || fail "box $title still open after $*"
  echo "answered $title with $*" >>"$out/seen"
}

shot=question_box.png answer "Vaxo Team Information" Return  # Yes is the default button
shot=info_box.png answer "Information" Return                # the welcome box
main=$(wait_window "phy - vaxo _less 3 \(Ombrelle\)") || { fail "no main window"; kill "$pid"; exit 0; }
xdotool mousemove 0 0
sleep 0.5
xdotool getwindowgeometry --shell "$main" >"$out/geometry"
import -window root "$out/screen.png"
. "$out/geometry"

# (mousemove --sync waits for ever when the pointer is already there)
click_button() {
  xdotool mousemove $((X + 63 + 190)) $((Y + 256 + 19))
  sleep 0.2
  xdotool click 1
  echo "clicked btn1" >>"$out/seen"
}
click_button
answer "Vaxo Team Information" alt+n  # No: the stop box follows
sleep 0.3
import -window root "$out/stop_box.png"
answer "Vaxo Team Information" Return
click_button
answer "Vaxo Team Information" Return  # Yes: team.pdf is missing, which the kit ignores

xdotool windowfocus --sync "$main"
xdotool keydown Escape
sleep 0.2
"$xclose" "$main"
sleep 0.5
kill -0 "$pid" 2>/dev/null && echo yes >"$out/alive_after_escape_close"
xdotool keyup Escape
sleep 0.2
"$xclose" "$main"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { fail "still running after close"; kill "$pid"; }
wait "$pid"
echo $? >"$out/exitcode"
exit 0
