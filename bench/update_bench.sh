#!/usr/bin/env bash
# The update with new mail against its floor: makes a synthetic board, holds
# back the last NEW message files of every area, compiles the rest (quilcomp
# C) and keeps that index; then, each run after putting that index back (not
# timed), times quilcomp U, which indexes the NEW files of every area, against
# headerscan_bench --update (the same listing, the new headers read, their
# records appended and synced with raw host calls). Median of REPEAT runs
# each, taken in turn, warm page cache.
#
#   bench/update_bench.sh [BUILD_DIR] [AREAS] [MESSAGES] [USERS] [NEW] [REPEAT]
#
# defaults: build, 100 areas of 2,000 messages, 10,000 users, 20 new
# messages an area (1 %), median of 11.
set -euo pipefail
build=${1:-build}
areas=${2:-100}
messages=${3:-2000}
users=${4:-10000}
new=${5:-20}
repeat=${6:-11}
bin=$build/bin
work=$(mktemp -d /tmp/quilbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/timing.sh"

board=$work/board
"$bin/boardgen_bench" "$board" --areas "$areas" --messages "$messages" --users "$users" \
  --received 30 --broadcast 5 --seed 42
cfg="$board/QUIL.CFG"
mkdir "$work/held"
for folder in "$board"/AREA*; do
  mkdir "$work/held/${folder##*/}"
  for ((k = messages - new + 1; k <= messages; ++k)); do mv "$folder/$k.MSG" "$work/held/${folder##*/}/"; done
done
"$bin/quilcomp" "$cfg" C >/dev/null
cp -a "$board/MAIL" "$work/index"
for folder in "$work"/held/*; do mv "$folder"/* "$board/${folder##*/}/"; done

restore() { cp -a "$work/index/." "$board/MAIL/"; }
times_u=() times_f=()
for _ in $(seq "$repeat"); do
  restore
  times_u+=("$(run_seconds "$bin/quilcomp" "$cfg" U)")
  restore
  times_f+=("$(run_seconds "$bin/headerscan_bench" "$cfg" --update)")
done
u=$(median_of "${times_u[@]}")
f=$(median_of "${times_f[@]}")
printf 'board: %d areas of %d messages, %d users; %d new an area; median of %d runs\n' \
  "$areas" "$messages" "$users" "$new" "$repeat"
restore
"$bin/headerscan_bench" "$cfg" --update
printf 'update, new mail        %8.3f s\n' "$u"
printf 'update floor            %8.3f s\n' "$f"
printf 'update / floor          %8.2f   (aim: at most 1.4)\n' "$(echo "$u / $f" | bc -l)"
