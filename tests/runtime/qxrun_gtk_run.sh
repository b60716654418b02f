#!/usr/bin/env bash
# Runs the script runner in real GTK windows on the display that xvfb-run gives, on a script that
# the Error system ends: once its "Runtime Error" box is shown, keeps what standard error holds
# then, and answers the box with Return. Leaves in the current folder: stdout, stderr,
# stderr_while_shown, errors (steps that failed), exitcode.
# Usage: qxrun_gtk_run.sh QXRUN SCRIPT
set -u
qxrun=$1 script=$2
export NO_AT_BRIDGE=1
: >errors
fail() { echo "$1" >>errors; }

# GTK's caches live to the end of the process.
ASAN_OPTIONS=detect_leaks=0 "$qxrun" //gui:gtk "$script" >stdout 2>stderr </dev/null &
pid=$!

# wait_window TITLE [TENTHS], wait_gone ID
. "$(dirname "${BASH_SOURCE[0]}")/../gui/xsession.sh"

if id=$(wait_window "Runtime Error"); then
  sleep 0.3
  cp stderr stderr_while_shown
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key Return
  wait_gone "$id" || fail "the box is still open after Return"
else
  fail "no box titled Runtime Error"
fi
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { fail "still running after the box"; kill "$pid"; }
wait "$pid"
echo $? >exitcode
exit 0
