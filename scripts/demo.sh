#!/usr/bin/env bash
# Builds the three programs, makes a fresh demo board with quilboard in
# build/demo-board (areas, users, mail for John Smith, the SysOp's screens,
# John Smith logged on), compiles its mail index with quilcomp and runs the
# door on it in this terminal. Every run starts from a new board.
#
#   scripts/demo.sh           local search for John Smith on the local screen
#   scripts/demo.sh online    online call of the logged-on caller, this
#                             terminal being the caller's line (stdio)
#   scripts/demo.sh editor    the stand-alone editor: a message to the SysOp
#
# In the online and editor modes this terminal is the caller's: when its
# locale is UTF-8 the door speaks UTF-8 to it (CALLER_CHARSET UTF8, unless
# CALLER_CHARSET is set already), so its boxes, rule lines and accented
# letters show, and letters typed there reach the door as themselves.
set -euo pipefail
cd "$(dirname "$0")/.."

# The locale is UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set
# decides, as it does for the door's local screen.
locale_is_utf8() {
  local value
  for value in "${LC_ALL:-}" "${LC_CTYPE:-}" "${LANG:-}"; do
    [ -n "$value" ] || continue
    case "${value,,}" in
      *utf-8* | *utf8*) return 0 ;;
      *) return 1 ;;
    esac
  done
  return 1
}

mode=${1:-local}
case "$mode" in
  local)
    door_args=(quil.cfg John Smith)
    about="a local search for John Smith: his mail list, then one message at a time (R reads, N next, H help, Q quits)" ;;
  online)
    door_args=(quil.cfg)
    about="the online call of John Smith, this terminal being his line: welcome, search, his mail, goodbye" ;;
  editor)
    door_args=(quil.cfg E)
    about="the stand-alone editor QuilEd: John Smith writes a message to the SysOp" ;;
  *) echo "Usage: scripts/demo.sh [local|online|editor]" >&2; exit 2 ;;
esac

scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
if ! log=$(cmake --build build -j "$(nproc)" --target quilmail quilcomp quilboard 2>&1); then
  echo "$log" >&2
  exit 1
fi

board=build/demo-board
rm -rf "$board"
build/bin/quilboard init "$board" --demo >/dev/null
cd "$board"
../bin/quilcomp quil.cfg C >/dev/null

if [ "$mode" != local ] && locale_is_utf8; then
  export CALLER_CHARSET=${CALLER_CHARSET:-UTF8}
fi

echo "QuilMail demo: $about."
# Time to read that line before the door clears the screen.
if [ -t 0 ]; then sleep 2; fi

status=0
../bin/quilmail "${door_args[@]}" || status=$?
# The door may end in any colour (a time-out, a caller's hang-up): back to
# the terminal's own.
if [ -t 1 ]; then printf '\033[0m'; fi
echo
echo "The door ended with exit code $status."
echo "The demo board is in $PWD; the activity log is opus/QUILMAIL.LOG."
exit "$status"
