#!/usr/bin/env bash
# Start-up against minimal peers, measured in one run with the release build:
#   1. headless `ombrelle //gui:headless //script:no`, start to exit, beside a minimal C++ program,
#      with the peak memory of both;
#   2. under Xvfb, `ombrelle //gui:gtk`, start to its first box mapped, beside a minimal GTK 3
#      program that shows one message dialog;
#   3. the shared libraries that the program, qxrun and qxtables are linked with, and whether a
#      headless run loads any of GTK.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]   (default build/release, built when missing; 200 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-200}
if [ ! -x "$build/application/ombrelle" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=OFF >/dev/null
  cmake --build "$build" -j4 >/dev/null
fi
build=$(cd "$build" && pwd)
ombrelle=$build/application/ombrelle
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/minimal.cpp" <<'CPP'
#include <iostream>
int main() {
  std::cout << std::flush;
  return 0;
}
CPP
cat >"$work/dialog.cpp" <<'CPP'
#include <gtk/gtk.h>
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "Go on?");
  gtk_window_set_title(GTK_WINDOW(d), "Question");
  gtk_dialog_run(GTK_DIALOG(d));
  return 0;
}
CPP
g++ -O2 -o "$work/minimal" "$work/minimal.cpp"
# shellcheck disable=SC2046
g++ -O2 -o "$work/dialog" "$work/dialog.cpp" $(pkg-config --cflags --libs gtk+-3.0)
# shellcheck disable=SC2046
g++ -O2 -o "$work/timer" "$root/bench/startup_timer.cpp" $(pkg-config --cflags --libs x11)
cp -r "$root/demo" "$work/demo"
cd "$work/demo"
export NO_AT_BRIDGE=1

echo "Headless start to exit, $runs runs each (goals: ratio <= 1.5, peak memory <= 8 MB):"
echo "  program = ombrelle //gui:headless //script:no; peer = a minimal C++ program"
env -u DISPLAY -u WAYLAND_DISPLAY "$work/timer" exit "$runs" "$ombrelle" //gui:headless //script:no -- "$work/minimal"

echo
maps=$(( runs / 10 > 10 ? runs / 10 : 10 ))
echo "Under Xvfb, start to the first box mapped, $maps runs each (goal: ratio <= 1.2):"
echo "  program = ombrelle //gui:gtk; peer = a minimal GTK 3 program showing one message dialog"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/timer" mapped "$maps" "$ombrelle" //gui:gtk -- "$work/dialog"
else
  echo "  (xvfb-run is missing)"
fi

echo
echo "Linked shared libraries (ldd):"
for exe in "$ombrelle" "$build/tools/qxrun/qxrun" "$build/tools/qxtables/qxtables"; do
  [ -x "$exe" ] || continue
  printf '  %-9s %3d libraries, %d of them libgtk or libgdk\n' "$(basename "$exe")" "$(ldd "$exe" | wc -l)" "$(ldd "$exe" | grep -c 'libgtk\|libgdk' || true)"
done
# One "needed by" or "dynamically loaded by" line for each library the loader opens.
opened=$(env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files "$ombrelle" //gui:headless //script:no 2>&1 >/dev/null |
  grep 'file=.*\[0\]; *\(needed\|dynamically\)' || true)
loaded=$(grep -c . <<<"$opened" || true)
gtk=$(grep -c 'file=[^ ]*\(gtk\|gdk\)' <<<"$opened" || true)
echo "  a headless run of ombrelle loads $loaded libraries, $gtk of them libgtk or libgdk (LD_DEBUG=files)"
