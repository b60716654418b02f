#!/usr/bin/env bash
# Runs kitdemo in real GTK windows under a window manager (openbox, started here with Debian's own
# settings) on the display that xvfb-run gives, as a user of a desktop would:
# - "odd": a window and a button of sizes far beyond any screen, closed again;
# - the lesson: answers the boxes, gives btn1 the focus with Tab and presses it with the space bar
#   and with Return, clicks it with the mouse, then tries every kind of close while Escape is held
#   down (the window's WM_DELETE_WINDOW, the window manager's close, Alt+F4, the close box of its
#   frame), and at last closes the window by its close box.
# Leaves in OUT: odd_stderr, odd_exitcode, transcript.jsonl, geometry (the client area's place and
# size and the frame's extents, as shell variables), screen.png, focused.png, clicked.png, seen
# (steps done), errors (steps that failed), kept_open (one line per close that was ignored),
# exitcode.
# Usage: gtk_wm_run.sh KITDEMO XCLOSE OUT   (OUT holds the files and is the current folder)
set -u
demo=$1 xclose=$2 out=$3
cd "$out" || exit 2
export NO_AT_BRIDGE=1

fail() { echo "$1" >>"$out/errors"; }

# None of the user's settings: openbox falls back to the system's.
export XDG_CONFIG_HOME="$out/xdg/config" XDG_CACHE_HOME="$out/xdg/cache" XDG_DATA_HOME="$out/xdg/data"
openbox --sm-disable >"$out/openbox.log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null' EXIT
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || { fail "no window manager"; exit 0; }

# wait_window TITLE [TENTHS], wait_gone ID
. "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

# Waits for the process to end (10 s at most) and writes its exit code to the file.
wait_end() {  # pid file
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { fail "still running after close"; kill "$1"; }
  wait "$1"
  echo $? >"$2"
}

answer() {  # title keys...   (a box that a key of the test opens shows within 10 s: $soon)
  local title=$1 id
  shift
  id=$(wait_window "$title" "${soon:-300}") || { fail "no box titled $title"; return 1; }
  sleep 0.3
  xdotool windowactivate --sync "$id" 2>/dev/null
  xdotool key --clearmodifiers "$@"
  wait_gone "$id" || fail "box $title still open after $*"
  echo "answered $title with $*" >>"$out/seen"
}

"$demo" odd //gui:gtk >"$out/odd_stdout" 2>"$out/odd_stderr" </dev/null &
pid=$!
if odd=$(wait_window "odd sizes"); then
  sleep 0.3
  "$xclose" "$odd"
else
  fail "no window titled odd sizes"
fi
wait_end "$pid" "$out/odd_exitcode"

"$demo" lesson //gui:gtk //transcript:"$out/transcript.jsonl" >"$out/stdout" 2>"$out/stderr" </dev/null &
pid=$!

answer "Vaxo Team Information" Return  # Yes is the default button
answer "Information" Return             # the welcome box
main=$(wait_window "phy - vaxo _less 3 \(Ombrelle\)") || { fail "no main window"; kill "$pid"; exit 0; }
xdotool mousemove 0 0
sleep 0.5
# xdotool counts the frame twice in a reparented window's place: xwininfo tells the client's own.
xwininfo -id "$main" | awk -F: '/Absolute upper-left X/ {print "X=" $2+0} /Absolute upper-left Y/ {print "Y=" $2+0}
  /^ *Width/ {print "WIDTH=" $2+0} /^ *Height/ {print "HEIGHT=" $2+0}' >"$out/geometry"
xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.* = \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/LEFT=\1\nRIGHT=\2\nTOP=\3\nBOTTOM=\4/p' \
  >>"$out/geometry"
import -window root "$out/screen.png"
. "$out/geometry"

# The keyboard: Tab gives btn1 the focus, which draws its focus mark; the space bar and then Return
# press it (each answered No, then the stop box).
xdotool windowactivate --sync "$main"
xdotool key Tab
sleep 0.3
import -window root "$out/focused.png"
soon=100
xdotool key space
echo "pressed space" >>"$out/seen"
answer "Vaxo Team Information" alt+n && answer "Vaxo Team Information" Return
xdotool windowactivate --sync "$main"
sleep 0.2
xdotool key Return
echo "pressed Return" >>"$out/seen"
answer "Vaxo Team Information" alt+n && answer "Vaxo Team Information" Return

# The mouse: a click on btn1 keeps the focus there but shows no mark (answered No, then the stop
# box, from the keyboard of the boxes).
xdotool mousemove $((X + 63 + 190)) $((Y + 256 + 19))
sleep 0.2
xdotool click 1
echo "clicked btn1" >>"$out/seen"
answer "Vaxo Team Information" alt+n && answer "Vaxo Team Information" Return
xdotool mousemove 0 0
sleep 0.5
import -window root "$out/clicked.png"

# The frame's close box, near its top right corner.
close_box() {
  xdotool mousemove $((X + WIDTH + RIGHT - 9)) $((Y - TOP / 2))
  sleep 0.2
  xdotool click 1
}
# Every close while Escape is held down is ignored.
xdotool windowactivate --sync "$main"
xdotool keydown Escape
sleep 0.2
try_close() {  # what command...
  local what=$1
  shift
  "$@"
  sleep 0.7
  if kill -0 "$pid" 2>/dev/null; then echo "$what" >>"$out/kept_open"; else return 1; fi
}
try_close "WM_DELETE_WINDOW" "$xclose" "$main" &&
  try_close "the window manager's close" "$xclose" "$main" --wm &&
  try_close "Alt+F4" xdotool key alt+F4 &&
  try_close "the close box" close_box
xdotool keyup Escape
sleep 0.2
if kill -0 "$pid" 2>/dev/null; then
  xdotool mousemove 0 0
  sleep 0.2
  close_box
  echo "clicked the close box" >>"$out/seen"
fi
wait_end "$pid" "$out/exitcode"
exit 0
