# Helpers of the scripts that drive real windows under Xvfb; sourced by them.

# Waits for a visible window with that exact title (30 s, or TENTHS tenths of a second) and prints
# its id.
wait_window() {  # title [tenths]
  local id=""
  for _ in $(seq 1 "${2:-300}"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits until no visible window has that id.
wait_gone() {
  for _ in $(seq 1 300); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  return 1
}
