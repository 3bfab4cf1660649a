#!/usr/bin/env bash
# Creates a Wine prefix the tests run in (idempotent): no Mono or Gecko,
# profile folders that stay inside the prefix, and no crash dialog.
#   wine_prefix.sh PREFIX [VERSION]
# VERSION is what `winecfg -v` takes (win7, win81, win10, ...); without it the
# prefix keeps Wine's default, Windows 7 SP1.
set -euo pipefail
prefix="$1"
version="${2:-}"
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
stamp="$prefix/.zorvi-ready${version:+-$version}"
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
if [ -n "$version" ]; then
  # Rewrites the CurrentVersion keys too, which the product reads.
  wine winecfg -v "$version" >/dev/null 2>&1
  wineserver -w
fi
touch "$stamp"
