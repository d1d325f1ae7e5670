#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS seconds each
# (default 30), from its seed inputs in fuzz/corpus/NAME, as many at once as
# there are processors. The targets are built first in build-fuzz with
# clang. Each target runs in a scratch folder of its own (also its TMPDIR). Ends with 1 when
# any target found something (a crash, a sanitizer report, a leak, a hang of
# more than 10 seconds, a broken check); the input that shows it is kept in
# build-fuzz/findings/NAME and the end of the target's output is shown.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-30}
[ $# -gt 0 ] && shift
jobs=$(nproc)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQUIL_FUZZ=ON \
  -DQUIL_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

work=$(mktemp -d /tmp/quil-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
rm -rf build-fuzz/findings

fuzz_one() {
  local name=$1 max_len=4096
  [ "$name" = keyindex_fuzz ] && max_len=8192
  local seeds=() findings="$root/build-fuzz/findings/$name"
  [ -d "$root/fuzz/corpus/${name%_fuzz}" ] && seeds=("$root/fuzz/corpus/${name%_fuzz}")
  mkdir -p "$work/$name/corpus" "$findings"
  if (cd "$work/$name" && TMPDIR="$work/$name" "$root/build-fuzz/bin/$name" -max_total_time="$seconds" -timeout=10 -max_len="$max_len" \
        -artifact_prefix="$findings/" corpus "${seeds[@]}" >"$work/$name.log" 2>&1); then
    echo "$name: $(grep -o 'Done [0-9]* runs' "$work/$name.log" | tail -1), nothing found"
    rmdir "$findings"
  else
    echo "$name: FOUND SOMETHING (input in build-fuzz/findings/$name)"
    tail -n 40 "$work/$name.log"
    return 1
  fi
}
export -f fuzz_one
export root work seconds

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}' || status=1
exit $status
