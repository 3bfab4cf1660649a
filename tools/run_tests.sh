#!/usr/bin/env bash
# Runs every test of a build under Wine. Tests with windows need a display:
# one Xvfb serves the whole run unless DISPLAY is set already. Arguments after
# the job count go to CTest (`-R name` runs some tests only).
set -euo pipefail
build="$1"
jobs="${2:-$(nproc)}"
if [ -z "${DISPLAY:-}" ]; then
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
fi
cd "$build"
ctest --output-on-failure -j "$jobs" "${@:3}"
