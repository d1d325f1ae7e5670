#!/usr/bin/env bash
# The mail search at scale: for each count of found messages, a board of one
# area whose every message is to USER 1 (named 1.msg to N.msg, as a Linux
# tosser names them, so each path the door builds is matched without regard
# to case), compiled by quilcomp C; search_bench then times the door's search
# of those N messages to the found list against a plain read of the same
# headers, best of REPEAT runs, warm page cache.
#
#   bench/search_scale_bench.sh [BUILD_DIR] [REPEAT] [COUNTS...]
#
# defaults: build, best of 7, 1000 8000 32767 found messages.
set -euo pipefail
build=${1:-build}
repeat=${2:-7}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 8000 32767)
bin=$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/quilscale.XXXXXX")
trap 'rm -rf "$work"' EXIT

for n in "${counts[@]}"; do
  "$bin/boardgen_bench" "$work/$n" --areas 1 --messages "$n" --users 1 --received 0 --broadcast 0 \
    --strangers 0 --lowercase 1
  printf 'COMPORT 0\r\n' >>"$work/$n/QUIL.CFG"  # the door's configuration needs its port
  "$bin/quilcomp" "$work/$n/QUIL.CFG" C >/dev/null
  echo "== $n found messages"
  "$bin/search_bench" "$work/$n/QUIL.CFG" 1 "$n" "$repeat" | sed 1d
done
