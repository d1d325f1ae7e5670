#!/usr/bin/env bash
# Many callers at once: a synthetic board whose full compile gives an index
# of about one million entries (as search_bench.sh makes it), compiled, then
# calls through quilboard serve --nodes 16 with 1, 4 and 16 callers at once
# (nodes_bench.py). Warm page cache.
#
#   bench/nodes_bench.sh [BUILD_DIR] [CALLS_PER_CALLER] [AREAS] [MESSAGES] [USERS]
#
# defaults: build, 20 calls per caller, 200 areas of 5,300 messages, 20,000 users.
set -euo pipefail
build=${1:-build}
calls=${2:-20}
areas=${3:-200}
messages=${4:-5300}
users=${5:-20000}
bin=$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/quilnodes.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/searchboard.sh"
make_search_board "$bin" "$work/board" "$areas" "$messages" "$users"
python3 "$(dirname "$0")/nodes_bench.py" "$work/board" "$bin" "$calls" "$users"
