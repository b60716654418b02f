#!/usr/bin/env bash
# The GTK backend module is opened with lazy binding, so a call into the kit that a program does not
# export would fail only when it is made. Checks that each program provides every symbol the module
# takes from its loader, that is every undefined one that the module's own libraries do not define.
# Usage: module_symbols.sh MODULE PROGRAM...
set -euo pipefail
module=$1
shift
names() { awk '{print $NF}' | sed 's/@.*//' | sort -u; }
libs=$(ldd "$module" | awk '$2 == "=>" && $3 ~ /^\// {print $3}')
# shellcheck disable=SC2086
from_libs=$(nm -D --defined-only $libs 2>/dev/null | names)
wanted=$(nm -D --undefined-only "$module" | awk '$1 == "U"' | names | comm -23 - <(echo "$from_libs"))
[ -n "$wanted" ] || { echo "the module takes nothing from its loader: $module"; exit 1; }
status=0
for program in "$@"; do
  missing=$(comm -23 <(echo "$wanted") <(nm -D --defined-only "$program" | names))
  if [ -n "$missing" ]; then
    echo "$program does not export what $module calls:"
    echo "$missing" | c++filt | sed 's/^/  /'
    status=1
  fi
done
exit $status
