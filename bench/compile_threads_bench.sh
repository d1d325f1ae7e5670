#!/usr/bin/env bash
# The compiler on several threads: makes a synthetic board, then times the
# full compile (quilcomp C) with 1, 4 and 16 threads and with the default
# count (4, more while reads wait for the disk) against the single-thread
# header-scan floor, on a warm page cache and with data-cold
# message files (their cached pages dropped before each run), and the update
# with nothing new (quilcomp U) against the listing floor. With taskset and
# at least two processors it also runs the compile on two of them, with the
# default number of threads (then 2) against one thread. Median of REPEAT
# runs each.
#
#   bench/compile_threads_bench.sh [BUILD_DIR] [AREAS] [MESSAGES] [USERS] [REPEAT]
set -euo pipefail
build=${1:-build}
areas=${2:-100}
messages=${3:-2000}
users=${4:-10000}
repeat=${5:-5}
bin=$build/bin
work=$(mktemp -d /tmp/quilbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/timing.sh"

"$bin/boardgen_bench" "$work/board" --areas "$areas" --messages "$messages" --users "$users" \
  --received 30 --broadcast 5 --seed 42
cfg="$work/board/QUIL.CFG"
QUILCOMP_THREADS=1 "$bin/quilcomp" "$cfg" C >/dev/null  # the area table for the floors

drop_pages() { "$bin/headerscan_bench" "$cfg" --drop >/dev/null; }
# The full compile with $1 threads, or the default number, run through the
# command words of $on (none, or taskset on two processors).
on=()
compile() {
  local threads=("QUILCOMP_THREADS=$1")
  if [ "$1" = default ]; then threads=(-u QUILCOMP_THREADS); fi
  env "${threads[@]}" "${on[@]}" "$bin/quilcomp" "$cfg" C
}
update() { QUILCOMP_THREADS=$1 "$bin/quilcomp" "$cfg" U; }
ratio() { echo "$1 / $2" | bc -l; }

printf 'board: %d areas of %d messages, %d users; median of %d runs\n' "$areas" "$messages" "$users" "$repeat"
printf '%-28s %9s %9s\n' "" "seconds" "/ floor"
for temp in warm cold; do
  if [ "$temp" = warm ]; then before=:; else before=drop_pages; fi
  floor=$(median "$bin/headerscan_bench" "$cfg")
  printf '%-28s %9.3f\n' "$temp: floor, one thread" "$floor"
  for t in 1 4 16 default; do
    s=$(median compile "$t")
    printf '%-28s %9.3f %9.2f\n' "$temp: compile, threads $t" "$s" "$(ratio "$s" "$floor")"
  done
done
echo "(aims: warm, 4 threads at most 0.7; cold, 16 threads at most 0.35)"

before=:
floor_list=$(median "$bin/headerscan_bench" "$cfg" --list)
printf '%-28s %9.3f\n' "listing floor" "$floor_list"
for t in 1 16; do
  s=$(median update "$t")
  printf '%-28s %9.3f %9.2f\n' "update, nothing new, thr $t" "$s" "$(ratio "$s" "$floor_list")"
done

if command -v taskset >/dev/null && taskset -c 0,1 true 2>/dev/null; then
  # On processors 0 and 1 alone; the default number of threads is then 2.
  on=(taskset -c 0,1)
  printf '%-28s %9s %9s\n' "two processors" "seconds" "/ 1 thr"
  for temp in warm cold; do
    if [ "$temp" = warm ]; then before=:; else before=drop_pages; fi
    one=$(median compile 1)
    dflt=$(median compile default)
    printf '%-28s %9.3f\n' "$temp: compile, 1 thread" "$one"
    printf '%-28s %9.3f %9.2f\n' "$temp: compile, default (2)" "$dflt" "$(ratio "$dflt" "$one")"
  done
  echo "(aim: the default never slower than one thread)"
fi
