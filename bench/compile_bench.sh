#!/usr/bin/env bash
# The compiler's benchmark: makes a synthetic board, then times in one run
# the header-scan floor (through the file layer and with raw host calls), the
# listing floor of an update, a full compile (quilcomp C) and an update with
# no new mail (quilcomp U), and prints the ratios. Best of REPEAT runs each, on a warm page cache.
# quilcomp runs on one thread unless QUILCOMP_THREADS says otherwise
# (bench/compile_threads_bench.sh compares thread counts).
#
#   bench/compile_bench.sh [BUILD_DIR] [AREAS] [MESSAGES] [USERS] [REPEAT]
set -euo pipefail
build=${1:-build}
areas=${2:-100}
messages=${3:-2000}
users=${4:-10000}
repeat=${5:-3}
bin=$build/bin
export QUILCOMP_THREADS=${QUILCOMP_THREADS:-1}
work=$(mktemp -d /tmp/quilbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$bin/boardgen_bench" "$work/board" --areas "$areas" --messages "$messages" --users "$users" \
  --received 30 --broadcast 5 --seed 42
cfg="$work/board/QUIL.CFG"

source "$(dirname "$0")/timing.sh"

"$bin/quilcomp" "$cfg" C >/dev/null  # the area table for the floor, and a warm cache
floor=$(best "$bin/headerscan_bench" "$cfg")
floor_raw=$(best "$bin/headerscan_bench" "$cfg" --raw)
floor_list=$(best "$bin/headerscan_bench" "$cfg" --list)
compile=$(best "$bin/quilcomp" "$cfg" C)
update=$(best "$bin/quilcomp" "$cfg" U)

printf 'board: %d areas of %d messages, %d users\n' "$areas" "$messages" "$users"
"$bin/headerscan_bench" "$cfg"
printf 'floor (file layer)      %8.3f s\n' "$floor"
printf 'floor (raw openat)      %8.3f s\n' "$floor_raw"
printf 'full compile            %8.3f s\n' "$compile"
printf 'update, no new mail     %8.3f s\n' "$update"
printf 'listing floor           %8.3f s   (next free file of every area, nothing opened)\n' "$floor_list"
printf 'compile / floor         %8.2f   (aim: at most 1.3)\n' "$(echo "$compile / $floor" | bc -l)"
printf 'compile / raw floor     %8.2f\n' "$(echo "$compile / $floor_raw" | bc -l)"
printf 'update / compile        %8.2f %% (aim: under 5 %%)\n' "$(echo "100 * $update / $compile" | bc -l)"
printf 'listing floor / compile %8.2f %%\n' "$(echo "100 * $floor_list / $compile" | bc -l)"
