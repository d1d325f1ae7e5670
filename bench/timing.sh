# Timing helpers for the benchmark scripts (sourced, not run).

# Seconds that one run of a command takes (its output discarded).
run_seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

# Seconds of the best of $repeat runs of a command.
best() {
  local best_s="" s
  for _ in $(seq "$repeat"); do
    s=$(run_seconds "$@")
    if [ -z "$best_s" ] || [ "$(echo "$s < $best_s" | bc -l)" = 1 ]; then best_s=$s; fi
  done
  echo "$best_s"
}

# The median of the numbers given.
median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Seconds of the median of $repeat runs of a command, each run after the
# command $before (not timed; ":" for none).
median() {
  local times=()
  for _ in $(seq "$repeat"); do
    $before
    times+=("$(run_seconds "$@")")
  done
  median_of "${times[@]}"
}
