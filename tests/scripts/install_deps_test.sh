#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg-query, apt-get and sudo, found first on PATH:
# dpkg-query tells every package installed but those named in $NOT_INSTALLED (unknown to it) and
# $CONFIG_ONLY (removed, its settings kept); each stand-in writes its arguments to a log.
# Usage: install_deps_test.sh INSTALL_DEPS WORK
set -u
script=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$LOG"
status=0
for p in "$@"; do
  case $p in -*) continue ;; esac
  if [[ " ${NOT_INSTALLED:-} " == *" $p "* ]]; then
    echo "dpkg-query: no packages found matching $p" >&2
    status=1
  elif [[ " ${CONFIG_ONLY:-} " == *" $p "* ]]; then
    echo "$p deinstall ok config-files"
  else
    echo "$p install ok installed"
  fi
done
exit $status
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$LOG"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
"$@"
STUB
chmod +x "$work/bin/"*

run() {  # name, then the environment's settings
  local name=$1
  shift
  export LOG="$work/$name.log"
  : >"$LOG"
  env PATH="$work/bin:$PATH" "$@" bash "$script" >"$work/$name.out" 2>&1
  echo $? >"$work/$name.code"
}

# Everything installed: one query, nothing installed.
run warm
[ "$(cat "$work/warm.code")" = 0 ] || fail "warm: exit code $(cat "$work/warm.code"): $(cat "$work/warm.out")"
[ "$(grep -c '^dpkg-query ' "$work/warm.log")" = 1 ] || fail "warm: not one query: $(cat "$work/warm.log")"
grep -q '^apt-get ' "$work/warm.log" && fail "warm: apt-get was run: $(cat "$work/warm.log")"
[ -s "$work/warm.out" ] && fail "warm: said $(cat "$work/warm.out")"

# One package unknown to dpkg and one removed: one query, and just those two installed.
run cold NOT_INSTALLED="xdotool" CONFIG_ONLY="shapelib"
[ "$(cat "$work/cold.code")" = 0 ] || fail "cold: exit code $(cat "$work/cold.code"): $(cat "$work/cold.out")"
[ "$(grep -c '^dpkg-query ' "$work/cold.log")" = 1 ] || fail "cold: not one query: $(cat "$work/cold.log")"
install=$(grep '^apt-get .*install' "$work/cold.log")
words=$(tr ' ' '\n' <<<"$install" | grep -v -e '^-' -e '^apt-get$' -e '^install$' | sort | tr '\n' ' ')
[ "$words" = "shapelib xdotool " ] || fail "cold: installed $install"
grep -q '^Installing: xdotool shapelib$' "$work/cold.out" || fail "cold: said $(cat "$work/cold.out")"

[ "$fails" = 0 ] && echo "ok"
exit "$fails"
