#!/usr/bin/env bash
# Runs every test of a build under Wine. Tests with windows need a display:
# one Xvfb of the run's own serves the whole run unless DISPLAY is set
# already. Arguments after the job count go to CTest (`-R name` runs some
# tests only).
set -euo pipefail
build="$1"
jobs="${2:-$(nproc)}"

# Whether process PID listens on the socket of display NUMBER (the flag
# 00010000 marks a listening socket). Xvfb given -displayfd writes no lock
# file: the socket is what it holds.
#   holds_display PID NUMBER
holds_display() {
  local inode
  for inode in $(awk -v path="/tmp/.X11-unix/X$2" \
    '$4 == "00010000" && ($8 == path || $8 == "@" path) { print $7 }' \
    /proc/net/unix); do
    if ls -l "/proc/$1/fd" 2>/dev/null | grep -q "socket:\[$inode\]"; then
      return 0
    fi
  done
  return 1
}

# Starts an Xvfb of this run's own and points DISPLAY at it. Xvfb picks the
# display itself, the first whose socket it can take, and names it once it
# accepts connections: a number chosen here from the files of /tmp could be
# chosen by another run starting at the same moment, whose Xvfb would then
# fail while both runs used the one server, which the first to end takes
# away from the other.
start_xvfb() {
  local display_file xvfb_log number=""
  display_file=$(mktemp)
  xvfb_log=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$display_file" >"$xvfb_log" 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  # Seconds on a loaded machine; the number comes with its line's end.
  for _ in $(seq 300); do
    if [ -s "$display_file" ] && [ -z "$(tail -c 1 "$display_file")" ]; then
      number=$(tr -d '\n' <"$display_file")
      break
    fi
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  local reason=""
  if ! kill -0 "$xvfb" 2>/dev/null; then
    reason="it ended"
  elif ! [[ "$number" =~ ^[0-9]+$ ]]; then
    reason="it named no display within 30 s"
  elif ! holds_display "$xvfb" "$number"; then
    reason="display :$number is not served by it"
  fi
  if [ -n "$reason" ]; then
    echo "run_tests.sh: Xvfb did not start for the tests: $reason." >&2
    sed 's/^/  Xvfb: /' "$xvfb_log" >&2
    rm -f "$display_file" "$xvfb_log"
    exit 1
  fi
  rm -f "$display_file" "$xvfb_log"
  export DISPLAY=":$number"
  echo "run_tests.sh: Xvfb $xvfb serves the tests on display $DISPLAY"
}

if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
fi
cd "$build"
ctest --output-on-failure -j "$jobs" "${@:3}"
