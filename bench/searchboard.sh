# The board of the door's benchmarks (sourced, not run).

# make_search_board BIN DIR AREAS MESSAGES USERS: a synthetic board in DIR
# without received or broadcast mail (one message in twenty to a name that
# is no user; 200 areas of 5,300 messages give an index of about one million
# entries), with the door's COMPORT key added, compiled by quilcomp C.
make_search_board() {
  local bin=$1 dir=$2
  "$bin/boardgen_bench" "$dir" --areas "$3" --messages "$4" --users "$5" --received 0 --broadcast 0 --seed 7
  printf 'COMPORT 0\r\n' >>"$dir/QUIL.CFG"  # the door's configuration needs its port
  "$bin/quilcomp" "$dir/QUIL.CFG" C >/dev/null
}
