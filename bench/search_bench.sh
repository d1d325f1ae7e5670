#!/usr/bin/env bash
# The mail search's benchmark: makes a synthetic board whose full compile
# gives an index of about one million entries (no received mail, no
# broadcast mail; one message in twenty to a name that is no user), compiles
# it, and times the door's search for a user with 50 entries against a plain
# scan of every area's headers for that user (search_bench). Warm page cache.
#
#   bench/search_bench.sh [BUILD_DIR] [AREAS] [MESSAGES] [USERS] [REPEAT]
#
# defaults: build, 200 areas of 5,300 messages, 20,000 users, best of 5.
set -euo pipefail
build=${1:-build}
areas=${2:-200}
messages=${3:-5300}
users=${4:-20000}
repeat=${5:-5}
bin=$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/quilsearch.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/searchboard.sh"
make_search_board "$bin" "$work/board" "$areas" "$messages" "$users"
"$bin/search_bench" "$work/board/QUIL.CFG" "$users" 50 "$repeat"
