#!/usr/bin/env bash
# Runs the setup executable under Wine and shows what it did.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The build folder, relative to the checkout or anywhere else.
build="$(cd "$root" && cd "${1:-out}" && pwd)"
prefix="$build/wineprefix"
"$root/tools/wine_prefix.sh" "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
installer="$build/bin/installer.exe"

for switch in version internal-version stream; do
  set +e
  output=$(wine "$installer" "--$switch")
  status=$?
  set -e
  printf 'installer.exe --%-17s -> "%s" (exit code %d)\n' "$switch" "$output" "$status"
done
wineserver -w
