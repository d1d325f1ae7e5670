#!/usr/bin/env bash
# Builds the programs, makes a demo board with quilboard in build/demo-board
# (areas, users, messages and John Smith logged on), compiles its mail index
# with quilcomp and runs the door on it in this terminal.
#
#   scripts/demo.sh           local search for John Smith on the local screen
#   scripts/demo.sh online    online call of the logged-on caller, this
#                             terminal being the caller's line (stdio)
#   scripts/demo.sh editor    the stand-alone editor: a message to the SysOp
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-local}
case "$mode" in
  local) door_args=(quil.cfg John Smith) ;;
  online) door_args=(quil.cfg) ;;
  editor) door_args=(quil.cfg E) ;;
  *) echo "Usage: scripts/demo.sh [local|online|editor]" >&2; exit 2 ;;
esac

scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

board=build/demo-board
rm -rf "$board"
build/bin/quilboard init "$board" --demo
cd "$board"
../bin/quilcomp quil.cfg C

status=0
../bin/quilmail "${door_args[@]}" || status=$?
echo
echo "The door ended with exit code $status."
echo "The demo board is in $PWD; the activity log is opus/QUILMAIL.LOG."
exit "$status"
