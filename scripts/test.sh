#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests of the
# normal build, then all of them again under the address and
# undefined-behaviour sanitizers, the compiler's tests (the only code with
# threads) and the runs side by side in one process under the thread
# sanitizer, then every fuzz target for
# QUIL_FUZZ_SECONDS seconds (default 30; 0 leaves the fuzzing out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# Many end-to-end tests spend their time in the door's real pauses and
# time-outs, not on a processor: twice as many tests as processors at once.
test_jobs=$((jobs * 2))

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout 300

cmake -S . -B build-asan -G Ninja -DQUIL_SANITIZE=ON -DQUIL_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout 300

# A race stops the program at once with exit code 66, which the tests see.
cmake -S . -B build-tsan -G Ninja -DQUIL_TSAN=ON -DQUIL_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target areascan_test sidebyside_test quilcomp quilboard
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$test_jobs" --timeout 300 \
  -R '^(AreaScanTest\.|RunsSideBySide\.|e2e_test_compiler)'

fuzz_seconds=${QUIL_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then scripts/fuzz.sh "$fuzz_seconds"; fi
