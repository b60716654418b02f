#!/usr/bin/env bash
# Instructions per call of each scaling benchmark at one size, counted by callgrind over the
# measured calls alone (scaling_bench.cpp's timedCalls): a figure that other load on the machine
# does not move. Each benchmark runs a fixed number of iterations in a process of its own.
#
#   bench/callgrind.sh BUILD_DIR [N [ITERATIONS [FILTER]]]
#
# N is the size (10 unless given), ITERATIONS the iterations of each (1000), FILTER a regular
# expression that the benchmark names must match (all of them). The counts move by about 1% with
# where the process's memory lies (the string functions take more or fewer steps by alignment),
# so each runs with the same environment under the same name, whatever folder and build it is.
set -euo pipefail
build=${1:?usage: bench/callgrind.sh BUILD_DIR [N [ITERATIONS [FILTER]]]}
n=${2:-10}
iterations=${3:-1000}
filter=${4:-.}
bench=$(realpath "$build/bench/scaling_bench")
valgrind=$(command -v valgrind)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$bench" "$work/scaling_bench"

printf '%-34s %14s\n' "benchmark" "Ir per call"
"$bench" --benchmark_list_tests | grep -E "/$n(/|\$)" | grep -E -- "$filter" | while read -r name; do
  family=${name%%/*}
  (cd "$work" && env -i "$valgrind" --tool=callgrind --callgrind-out-file=out --toggle-collect='*timedCalls*' \
    ./scaling_bench --benchmark_filter="^$family/$n(/|\$)" --fixed_iterations="$iterations" \
    --benchmark_out=json --benchmark_out_format=json >/dev/null 2>log)
  ir=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\).*/\1/p' "$work/log")
  done_iterations=$(grep -m1 '"iterations"' "$work/json" | grep -o '[0-9]*')
  awk -v name="$family/$n" -v ir="$ir" -v it="$done_iterations" 'BEGIN { printf "%-34s %14.1f\n", name, ir / it }'
done
