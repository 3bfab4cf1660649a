#!/usr/bin/env bash
# Creates the Wine prefix the tests run in (idempotent): no Mono or Gecko,
# profile folders that stay inside the prefix, and no crash dialog.
set -euo pipefail
prefix="$1"
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
stamp="$prefix/.zorvi-ready"
[ -f "$stamp" ] && exit 0
rm -rf "$prefix"
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
# A new prefix links Desktop, Documents and friends into the Unix home;
# tests must never write there.
for d in "$prefix"/drive_c/users/*/; do
  for name in Desktop Documents Downloads Music Pictures Videos; do
    if [ -L "$d$name" ]; then rm -f "$d$name"; mkdir -p "$d$name"; fi
  done
done
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w
touch "$stamp"
