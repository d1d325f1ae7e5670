#!/usr/bin/env bash
# quilcomp on a JAM area against a plain read of its .JHR: makes a synthetic
# board (boardgen_bench, one area of no message files) whose one area is a
# JAM base of MESSAGES messages (jambase_bench), then times the full compile
# (quilcomp C) against reading the whole .JHR (jambase_bench --read), best
# of REPEAT runs on a warm page cache. Only numbers up to 32767 fit the mail
# index: of a larger base the compile reads the headers of those and counts
# the others, so it reads less than the floor does.
#
# The update: a base of 32767 - NEW messages is compiled, NEW messages are
# appended, and quilcomp U (which reads only the numbers added, found from
# the base's size and ModCounter) is timed against jambase_bench
# --update-from (the .JHR from its old size read, a record appended for
# each unread header, that file and its folder synced), the index put back
# before each run; median of REPEAT runs each, taken in turn.
#
#   bench/jam_bench.sh [BUILD_DIR] [MESSAGES] [NEW] [USERS] [REPEAT]
#
# defaults: build, 100,000 messages, 1,000 new, 10,000 users, 5 runs.
set -euo pipefail
build=${1:-build}
messages=${2:-100000}
new=${3:-1000}
users=${4:-10000}
repeat=${5:-5}
bin=$build/bin
export QUILCOMP_THREADS=${QUILCOMP_THREADS:-1}
work=$(mktemp -d /tmp/quiljam.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/timing.sh"

board=$work/board
"$bin/boardgen_bench" "$board" --areas 1 --messages 0 --users "$users" --seed 42 >/dev/null
cfg="$board/QUIL.CFG"
base="$board/AREA001"
# quilcomp's exit code 125 says that numbers above 32767 were left out.
quilcomp_c() { "$bin/quilcomp" "$cfg" C || [ $? -eq 125 ]; }
# What a compile costs whatever the base holds: the user index, the index
# files made and put in place with their syncs.
"$bin/jambase_bench" "$base" --make 0 >/dev/null
quilcomp_c >/dev/null
empty=$(best quilcomp_c)
rm -f "$base".JHR "$base".JDT "$base".JDX "$base".JLR
"$bin/jambase_bench" "$base" --make "$messages" --users "$users"
quilcomp_c >/dev/null  # a warm cache
floor=$(best "$bin/jambase_bench" "$base" --read)
compile=$(best quilcomp_c)
printf 'board: one JAM area of %d messages, %d users\n' "$messages" "$users"
printf 'plain read of the .JHR  %8.3f s\n' "$floor"
printf 'full compile            %8.3f s\n' "$compile"
printf 'compile, empty base     %8.3f s\n' "$empty"
printf 'compile / read          %8.2f\n' "$(echo "$compile / $floor" | bc -l)"
printf '(compile - empty) / read %7.2f\n' "$(echo "($compile - $empty) / $floor" | bc -l)"

held=$((32767 - new))
if [ "$held" -lt 1 ]; then held=1; fi
rm -f "$base".JHR "$base".JDT "$base".JDX "$base".JLR
"$bin/jambase_bench" "$base" --make "$held" --users "$users" >/dev/null
quilcomp_c >/dev/null
size=$(stat -c %s "$base.JHR")
cp -a "$board/MAIL" "$work/index"
"$bin/jambase_bench" "$base" --append "$new" --users "$users" >/dev/null
restore() { cp -a "$work/index/." "$board/MAIL/"; }
times_u=() times_f=()
for _ in $(seq "$repeat"); do
  restore
  times_u+=("$(run_seconds "$bin/quilcomp" "$cfg" U)")
  times_f+=("$(run_seconds "$bin/jambase_bench" "$base" --update-from "$size")")
done
u=$(median_of "${times_u[@]}")
f=$(median_of "${times_f[@]}")
printf 'update: %d new after %d; median of %d runs\n' "$new" "$held" "$repeat"
"$bin/jambase_bench" "$base" --update-from "$size"
printf 'update, new mail        %8.3f s\n' "$u"
printf 'update floor            %8.3f s\n' "$f"
printf 'update / floor          %8.2f\n' "$(echo "$u / $f" | bc -l)"
