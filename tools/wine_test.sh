#!/usr/bin/env bash
# Runs one test program under Wine for CTest:  wine_test.sh PROGRAM [ARGS...]
#
# The output goes through a file, not straight into CTest's pipe. Wine starts
# its own service processes from whichever program first needs them, and they
# inherit that program's output. They live until the prefix is idle, so CTest,
# which waits for the end of the output as well as for the program, would
# count every test that runs beside the first one in the first one's time.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$(dirname "$0")/wine.sh" "$@" </dev/null >"$log" 2>&1 &
program=$!
# Streams the log as it grows and stops once the program has ended.
tail -n +1 -s 0.2 -f --pid="$program" "$log" &
follower=$!
wait "$program"
status=$?
wait "$follower"
exit "$status"
