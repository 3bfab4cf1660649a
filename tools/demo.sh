#!/usr/bin/env bash
# Installs the sample package under Wine the way a user's download would:
# a bare setup executable with the package appended, run silently for the
# current user in a Wine prefix of its own, with a loopback statistics
# collector. Then shows what the installer did. Exits non-zero when the
# installer failed or the collector did not receive exactly one report,
# after showing what there is.
#   demo.sh BUILD_FOLDER   (with installer, zorvi and sample_package built)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The build folder, relative to the checkout or anywhere else.
build="$(cd "$root" && cd "${1:-out}" && pwd)"
demo="$build/demo"
prefix="$demo/wineprefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
# Bounds on a stuck run, in seconds: the installer, then its other
# processes after it.
install_bound=150
wind_down_bound=30

heading() { printf '\n=== %s ===\n' "$*"; }
# Wine's tools answer with Windows line ends.
unix_lines() { sed 's/\r$//'; }

# Each run starts afresh: a new prefix holds no installation, registry rows
# or logs of an earlier run. A server an interrupted run left behind goes
# first, or it would keep the old prefix's files open.
if [ -d "$prefix" ]; then wineserver -k 2>/dev/null || true; fi
rm -rf "$demo"
mkdir -p "$demo/installer"

heading "The setup executable"
# The package as a download carries it: the sample package packed by 7zz
# and appended to the bare setup executable, its library beside it.
(cd "$build/bin/sample_package" &&
  7zz a -bd -bso0 -bsp0 -t7z "$demo/sample_package.7z" .)
python3 "$root/tools/append_payload.py" "$build/bin/installer.exe" \
  "$demo/sample_package.7z" "$demo/installer/installer.exe"
cp "$build/bin/zorvi.dll" "$demo/installer/zorvi.dll"
printf '%s bytes: installer.exe (%s) with sample_package.7z (%s) appended\n' \
  "$(stat -c %s "$demo/installer/installer.exe")" \
  "$(stat -c %s "$build/bin/installer.exe")" \
  "$(stat -c %s "$demo/sample_package.7z")"
printf '%s bytes: zorvi.dll beside it\n' "$(stat -c %s "$demo/installer/zorvi.dll")"
echo "in ${demo#"$root"/}/installer"

echo "Making the Wine prefix ${prefix#"$root"/} ..."
"$root/tools/wine_prefix.sh" "$prefix"

collector=""
run_ended=0
cleanup() {
  if [ -n "$collector" ]; then kill "$collector" 2>/dev/null || true; fi
  # Whatever the installer left running when the run was cut short.
  [ "$run_ended" = 1 ] || wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# An interrupted demo ends through the EXIT trap too.
trap 'exit 130' INT TERM HUP

python3 "$root/tools/stats_collector.py" "$demo/collector.port" \
  "$demo/collector.jsonl" &
collector=$!
for _ in $(seq 100); do
  [ -s "$demo/collector.port" ] && break
  sleep 0.1
done
if [ ! -s "$demo/collector.port" ]; then
  echo "The statistics collector did not start." >&2
  exit 1
fi
port=$(cat "$demo/collector.port")

# The user's folders in the prefix, as Windows and as Unix paths.
{ read -r local_app_data; read -r temp; } < <(wine cmd /c 'echo %LOCALAPPDATA%&echo %TEMP%' | unix_lines)
install_folder="$local_app_data\\Zorvi\\Application"
install_unix="$(winepath -u "$install_folder" | unix_lines)"
temp_unix="$(winepath -u "$temp" | unix_lines)"

heading "Silent install for the current user"
args=(--silent --allusers=0 "--installfolder=$install_folder"
  --enable-installer-stats=1 "--local-stats-server=$port"
  "--temp-folder=$temp")
echo "wine installer.exe ${args[*]}"
started=$(date +%s)
set +e
# Every error also goes to the log files shown below; Wine's own complaints
# are kept for a failed run.
(cd "$demo/installer" && timeout "$install_bound" wine installer.exe "${args[@]}") \
  2>"$demo/wine.stderr"
exit_code=$?
# The back end and the package's own installer may outlive the front end
# by a moment; the results are read once every process has ended.
timeout "$wind_down_bound" wineserver -w
wind_down=$?
set -e
run_ended=1
if [ "$exit_code" = 124 ]; then
  echo "The installer did not end within ${install_bound} s; stopped."
  wineserver -k 2>/dev/null || true
elif [ "$wind_down" != 0 ]; then
  echo "Wine processes still ran ${wind_down_bound} s after the installer; stopped."
  wineserver -k 2>/dev/null || true
fi
echo "Exit code: $exit_code (in $(($(date +%s) - started)) s, back end included)"
if [ "$exit_code" != 0 ] && [ -s "$demo/wine.stderr" ]; then
  echo "Standard error:"
  tail -n 40 "$demo/wine.stderr" | unix_lines
fi

heading "Install folder: $install_folder"
if [ -d "$install_unix" ]; then
  (cd "$install_unix" && find . -mindepth 1 \( -type f -printf '%10s  %P\n' \) \
    -o \( -type d -empty -printf '    (empty)  %P/\n' \) | LC_ALL=C sort -k2)
  printf '%s files, %s bytes\n' "$(find "$install_unix" -type f | wc -l)" \
    "$(find "$install_unix" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')"
else
  echo "(not there)"
fi

heading "Registry rows written (HKEY_CURRENT_USER)"
# The company's key (the last install path), the uninstall entry and the
# start menu's browser entry; the file types and program class are below
# Software\Classes.
show_key() {
  local out
  if out=$(wine reg query "$1" /s 2>/dev/null | unix_lines); then
    printf '%s\n' "$out" | sed '/^$/d'
  else
    echo "(no key $1)"
  fi
}
show_key 'HKCU\Software\Zorvi Software'
uninstall_base='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
uninstall_keys=$(wine reg query "$uninstall_base" 2>/dev/null | unix_lines | grep -i '\\Zorvi' || true)
if [ -n "$uninstall_keys" ]; then
  while read -r key; do show_key "$key"; done <<<"$uninstall_keys"
else
  echo "(no uninstall entry below $uninstall_base)"
fi
show_key 'HKCU\Software\Clients\StartMenuInternet'
classes=$(wine reg query 'HKCU\Software\Classes' 2>/dev/null | unix_lines | grep -ci 'zorvi\|\.zv' || true)
echo "and $classes keys below HKCU\\Software\\Classes named for the product or its file types"

heading "Installer logs"
# One log per process: the front end, the back end it started from the
# setup executable, and the back end of the unpacked package that the
# latter handed the job to. Their first lines, the last ones (how each
# ended) and the errors between.
logs=()
if [ -d "$temp_unix/Zorvi Installer" ]; then
  mapfile -t logs < <(find "$temp_unix/Zorvi Installer" -maxdepth 1 -name '*.log' | LC_ALL=C sort)
fi
if [ "${#logs[@]}" = 0 ]; then echo "(no log in $temp\\Zorvi Installer)"; fi
for log in "${logs[@]}"; do
  lines=$(wc -l <"$log")
  command=$(sed -n 2p "$log")
  case "$command" in
    *--wait-for-package*) role="back end from the setup executable" ;;
    *--backend*) role="back end from the unpacked package" ;;
    *) role="front end" ;;
  esac
  printf -- '--- %s: %s (%s lines)\n' "$role" "$temp\\Zorvi Installer\\$(basename "$log")" "$lines"
  if [ "$lines" -le 22 ]; then
    unix_lines <"$log"
  else
    head -n 2 "$log" | unix_lines
    middle=$(sed -n "3,$((lines - 10))p" "$log" | unix_lines)
    problems=$(printf '%s\n' "$middle" | grep -E ':(WARNING|ERROR|FATAL):' || true)
    if [ -n "$problems" ]; then
      echo "    ... $((lines - 12)) lines, with these warnings and errors:"
      printf '%s\n' "$problems"
      echo "    ..."
    else
      echo "    ... $((lines - 12)) lines ..."
    fi
    tail -n 10 "$log" | unix_lines
  fi
done

heading "installation_status.xml (first lines)"
status_file="$install_unix/installation_status.xml"
if [ -f "$status_file" ]; then
  head -n 15 "$status_file" | unix_lines
else
  echo "(not there)"
fi

heading "Statistics the collector received on 127.0.0.1:$port"
requests=$(wc -l <"$demo/collector.jsonl")
posts=$(grep -c '"method": "POST"' "$demo/collector.jsonl" || true)
echo "$requests requests, $posts of them POST"
python3 - "$demo/collector.jsonl" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    request = json.loads(line)
    print("%s %s" % (request["method"], request["path"]))
    for name, value in request["headers"]:
        print("  %s: %s" % (name, value))
    try:
        print(json.dumps(json.loads(request["body"]), indent=2, sort_keys=True))
    except ValueError:
        print("body (no JSON): %r" % request["body"][:400])
PY

heading "Result"
status=0
if [ "$exit_code" != 0 ]; then
  echo "FAILED: the installer exited with $exit_code"
  status=1
fi
if [ "$posts" != 1 ]; then
  echo "FAILED: the collector received $posts statistics reports, not one"
  status=1
fi
[ "$status" != 0 ] || echo "Installed; one statistics report received."
exit "$status"
