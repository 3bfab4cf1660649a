#!/usr/bin/env bash
# Installs the sample package under Wine the way a user's download would:
# a bare setup executable with the package appended, run silently for the
# current user in a Wine prefix of its own, with a loopback statistics
# collector that also serves the preference default overrides. Then
# upgrades it the same way with the next sample package (a higher version)
# and uninstalls it silently with the installed copy of the setup
# executable, showing after each run what the installer did and how
# long its phases took. Exits non-zero when any of the three runs failed, an
# install or upgrade did not send exactly one report or did not fetch the
# overrides, or a request failed, after showing what there is.
#   demo.sh BUILD_FOLDER   (with installer, zorvi, sample_package and
#                           sample_package_next built)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The build folder, relative to the checkout or anywhere else.
build="$(cd "$root" && cd "${1:-out}" && pwd)"
demo="$build/demo"
prefix="$demo/wineprefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
# Every Wine program of the demo starts through tools/wine.sh, which keeps
# the installer's process starts from failing now and then.
wine() { "$root/tools/wine.sh" "$@"; }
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
mkdir -p "$demo"

# Packs the unpacked package PACKAGE_FOLDER with 7zz and appends it to
# BARE_EXE, as a download carries it, into FOLDER/installer.exe with the
# library beside it.
#   make_setup FOLDER BARE_EXE PACKAGE_FOLDER
make_setup() {
  local folder=$1 bare=$2 package=$3
  local archive
  archive="$demo/$(basename "$package").7z"
  mkdir -p "$folder"
  (cd "$package" && 7zz a -bd -bso0 -bsp0 -t7z "$archive" .)
  python3 "$root/tools/append_payload.py" "$bare" "$archive" \
    "$folder/installer.exe"
  cp "$build/bin/zorvi.dll" "$folder/zorvi.dll"
  printf '%s bytes: %s (%s) with %s (%s) appended\n' \
    "$(stat -c %s "$folder/installer.exe")" "${bare#"$build"/}" \
    "$(stat -c %s "$bare")" "$(basename "$archive")" "$(stat -c %s "$archive")"
  printf '%s bytes: zorvi.dll beside it\n' "$(stat -c %s "$folder/zorvi.dll")"
  echo "in ${folder#"$root"/}"
}

heading "The setup executables"
# The first: the bare setup executable with the sample package. The next:
# the next package's own setup executable, whose branding gives the higher
# version, with the next package appended.
make_setup "$demo/installer" "$build/bin/installer.exe" \
  "$build/bin/sample_package"
make_setup "$demo/installer_next" \
  "$build/bin/sample_package_next/installer.exe" \
  "$build/bin/sample_package_next"

echo "Making the Wine prefix ${prefix#"$root"/} ..."
"$root/tools/wine_prefix.sh" "$prefix"

collector=""
run_ended=1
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
log_folder="$temp_unix/Zorvi Installer"

# What failed, said once more at the end.
failures=()
failed() { failures+=("$*"); }

# Runs the setup executable EXE (a Unix path) with ARGS until it and every
# process it started have ended; its exit code in $exit_code, the clock
# (nanoseconds since the epoch) at its start, at the setup executable's end
# and at the end of every process in $run_started, $run_front_end_ended and
# $run_all_ended. Each run starts without the logs of the one before, in a
# folder outside the installation: a process's working folder cannot be
# removed.
#   run_setup EXE ARGS...
run_setup() {
  local exe=$1
  shift
  rm -rf "$log_folder"
  : >"$demo/wine.stderr"
  echo "wine ${exe#"$root"/} $*"
  local wind_down wine_started
  # Wine's own start (its server and the prefix's services, seconds on a
  # busy machine) is not the installer's: a trivial program starts them
  # first, and the run begins while they are up (the server lingers a few
  # seconds after its last program).
  wine_started=$(date +%s%N)
  "$root/tools/wine.sh" cmd /c exit
  run_started=$(date +%s%N)
  echo "(Wine started in $(((run_started - wine_started) / 1000000)) ms before the run)"
  run_ended=0
  set +e
  # Every error also goes to the log files shown below; Wine's own
  # complaints are kept for a failed run.
  (cd "$demo" && timeout "$install_bound" "$root/tools/wine.sh" "$exe" "$@") \
    2>"$demo/wine.stderr"
  exit_code=$?
  run_front_end_ended=$(date +%s%N)
  # The back end, the package's own installer and the uninstall's clean-up
  # batch file may outlive the front end by a moment; the results are read
  # once every process has ended.
  timeout "$wind_down_bound" wineserver -w
  wind_down=$?
  run_all_ended=$(date +%s%N)
  set -e
  run_ended=1
  if [ "$exit_code" = 124 ]; then
    echo "The installer did not end within ${install_bound} s; stopped."
    wineserver -k 2>/dev/null || true
  elif [ "$wind_down" != 0 ]; then
    echo "Wine processes still ran ${wind_down_bound} s after the installer; stopped."
    wineserver -k 2>/dev/null || true
  fi
  echo "Exit code: $exit_code (in $(((run_all_ended - run_started) / 1000000)) ms, other processes included)"
  if [ "$exit_code" != 0 ] && [ -s "$demo/wine.stderr" ]; then
    echo "Standard error:"
    tail -n 40 "$demo/wine.stderr" | unix_lines
  fi
}

show_install_folder() {
  heading "Install folder: $install_folder"
  if [ -d "$install_unix" ]; then
    (cd "$install_unix" && find . -mindepth 1 \( -type f -printf '%10s  %P\n' \) \
      -o \( -type d -empty -printf '    (empty)  %P/\n' \) | LC_ALL=C sort -k2)
    printf '%s files, %s bytes\n' "$(find "$install_unix" -type f | wc -l)" \
      "$(find "$install_unix" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')"
  else
    echo "(not there)"
  fi
}

# The folder above the install folder, which the uninstall removes once it
# is empty.
show_company_folder() {
  local company_unix
  company_unix="$(dirname "$install_unix")"
  heading "Company folder: ${install_folder%\\*}"
  if [ -d "$company_unix" ]; then
    (cd "$company_unix" && find . -mindepth 1 -maxdepth 1 -printf '  %P\n' | LC_ALL=C sort)
    [ -n "$(ls -A "$company_unix")" ] || echo "(empty)"
  else
    echo "(not there)"
  fi
}

show_key() {
  local out
  if out=$(wine reg query "$1" /s 2>/dev/null | unix_lines | sed '/^$/d'); then
    printf '%s\n' "${out:-"(key $1 empty)"}"
  else
    echo "(no key $1)"
  fi
}

uninstall_base='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The product's uninstall entries, one key a line.
uninstall_keys() {
  wine reg query "$uninstall_base" 2>/dev/null | unix_lines | grep -i '\\Zorvi' || true
}

# The names of the keys in only one of two lists, comm's COLUMNS left out.
#   key_names COLUMNS BEFORE AFTER
key_names() {
  local names
  names=$(comm "$1" <(sort <<<"$2") <(sort <<<"$3") | sed '/^$/d; s/.*\\//' | paste -sd, -)
  echo "${names:-(none)}"
}

# The company's key (the last install path), the uninstall entries and the
# start menu's browser entry; the file types and program class are below
# Software\Classes.
show_registry() {
  heading "Registry rows (HKEY_CURRENT_USER)"
  show_key 'HKCU\Software\Zorvi Software'
  local keys
  keys=$(uninstall_keys)
  if [ -n "$keys" ]; then
    while read -r key; do show_key "$key"; done <<<"$keys"
  else
    echo "(no uninstall entry below $uninstall_base)"
  fi
  show_key 'HKCU\Software\Clients\StartMenuInternet'
  # A key of a file type that other programs share keeps its tree when the
  # product's values go.
  local classes key
  classes=$(wine reg query 'HKCU\Software\Classes' 2>/dev/null | unix_lines | grep -i 'zorvi\|\.zv' || true)
  echo "Keys below HKCU\\Software\\Classes named for the product or its file types:"
  [ -n "$classes" ] || echo "  (none)"
  while read -r key; do
    [ -n "$key" ] || continue
    printf '  %s: %s values in its tree\n' "${key##*\\}" \
      "$(wine reg query "$key" /s 2>/dev/null | grep -c 'REG_' || true)"
  done <<<"$classes"
}

# One log per process: the front end, the back end it started from the
# setup executable, and the back end of the unpacked package that the
# latter handed the job to. Their first lines, the last ones (how each
# ended) and the errors between; a verbose run's details left out.
show_logs() {
  heading "Installer logs"
  local logs=() log text lines verbose command role middle problems
  if [ -d "$log_folder" ]; then
    mapfile -t logs < <(find "$log_folder" -maxdepth 1 -name '*.log' | LC_ALL=C sort)
  fi
  if [ "${#logs[@]}" = 0 ]; then echo "(no log in $temp\\Zorvi Installer)"; fi
  for log in "${logs[@]}"; do
    text=$(unix_lines <"$log" | grep -a -v ':VERBOSE[0-9]*:' || true)
    lines=$(printf '%s\n' "$text" | wc -l)
    command=$(printf '%s\n' "$text" | sed -n 2p)
    case "$command" in
      *--wait-for-package*) role="back end from the setup executable" ;;
      *--backend*) role="back end from the unpacked package" ;;
      *) role="front end" ;;
    esac
    verbose=$(($(wc -l <"$log") - lines))
    printf -- '--- %s: %s (%s lines%s)\n' "$role" "$temp\\Zorvi Installer\\$(basename "$log")" \
      "$lines" "$([ "$verbose" = 0 ] || echo ", $verbose verbose ones left out")"
    if [ "$lines" -le 22 ]; then
      printf '%s\n' "$text"
    else
      printf '%s\n' "$text" | sed -n 1,2p
      middle=$(printf '%s\n' "$text" | sed -n "3,$((lines - 10))p")
      problems=$(printf '%s\n' "$middle" | grep -a -E ':(WARNING|ERROR|FATAL):' || true)
      if [ -n "$problems" ]; then
        echo "    ... $((lines - 12)) lines, with these warnings and errors:"
        printf '%s\n' "$problems"
        echo "    ..."
      else
        echo "    ... $((lines - 12)) lines ..."
      fi
      printf '%s\n' "$text" | tail -n 10
    fi
  done
}

show_status_file() {
  heading "installation_status.xml (first lines)"
  local status_file="$install_unix/installation_status.xml"
  if [ -f "$status_file" ]; then
    head -n 15 "$status_file" | unix_lines
  else
    echo "(not there)"
  fi
}

# The requests the collector received since it had recorded FIRST - 1: the
# statistics reports (POSTs to its root; their number in $posts) and the
# requests for the preference default overrides (their number in
# $overrides_requests).
#   show_statistics FIRST
show_statistics() {
  heading "Requests the collector received on 127.0.0.1:$port"
  local requests
  requests=$(tail -n +"$1" "$demo/collector.jsonl" | wc -l)
  posts=$(tail -n +"$1" "$demo/collector.jsonl" |
    grep -c '"method": "POST", "path": "/",' || true)
  overrides_requests=$(tail -n +"$1" "$demo/collector.jsonl" |
    grep -c '"path": "'"$prefs_path" || true)
  echo "$requests requests: $posts statistics reports, $overrides_requests for the preference default overrides"
  tail -n +"$1" "$demo/collector.jsonl" | python3 -c '
import json, sys
for line in sys.stdin:
    request = json.loads(line)
    print("%s %s" % (request["method"], request["path"]))
    for name, value in request["headers"]:
        print("  %s: %s" % (name, value))
    if not request["body"]:
        continue
    try:
        print(json.dumps(json.loads(request["body"]), indent=2, sort_keys=True))
    except ValueError:
        print("body (no JSON): %r" % request["body"][:400])
'
}

# How long each phase of the last run took, from the times the statistics
# report recorded (UTC, to the millisecond), the times the collector
# received its requests and the demo's own clock around the run; one clock
# on one machine. A run without a report shows its whole length only.
#   show_phases FIRST
show_phases() {
  heading "Phases of the run"
  tail -n +"$1" "$demo/collector.jsonl" |
    python3 -c '
import datetime, json, sys
started, front_end_ended, all_ended = (int(v) / 1e9 for v in sys.argv[1:4])
prefs_path = sys.argv[4]
report = None
overrides_arrived = report_arrived = None
for line in sys.stdin:
    request = json.loads(line)
    if request["path"].startswith(prefs_path):
        overrides_arrived = overrides_arrived or request["time"]
    elif request["method"] == "POST" and request["path"] == "/":
        report_arrived = request["time"]
        try:
            report = json.loads(request["body"])
        except ValueError:
            pass

def stamp(record, key):
    text = (record or {}).get(key, {}).get("time")
    if not text:
        return None
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f").replace(
        tzinfo=datetime.timezone.utc).timestamp()

fetch = ((report or {}).get("fetches") or [None])[-1]
marks = [
    ("start-up", "the setup executable starting (crash reporter, log, settings)",
     stamp(report, "installer_start_time")),
    ("fetch", "the package written out of the setup executable",
     stamp(fetch, "unpack_start_time")),
    ("unpack", "the package unpacked", stamp(fetch, "package_ready_time")),
    ("overrides", "the preference default overrides asked for (at the collector)",
     overrides_arrived),
    ("back end", "the back end installing, until it reported its success",
     stamp(report, "stats_sending_time")),
    ("statistics", "the report sent (at the collector)", report_arrived),
    ("end", "the setup executable ending", front_end_ended),
    ("wind-down", "the last of all processes ending, the Wine server included",
     all_ended),
]
last = started
for name, what, mark in marks:
    if mark is None:
        continue
    print("  %-10s %7.3f s  %s" % (name, mark - last, what))
    last = mark
print("  %-10s %7.3f s" % ("total", all_ended - started))
' "$run_started" "$run_front_end_ended" "$run_all_ended" "$prefs_path"
}

# The preference default overrides as the installation holds them, fetched
# from the collector and copied into the install folder.
show_overrides() {
  heading "Preference default overrides in the install folder"
  local file="$install_unix/pref_default_overrides"
  if [ -f "$file" ]; then
    unix_lines <"$file"
    echo
  else
    echo "(not there)"
  fi
}

# Fails the demo for every request of the last run that its logs show as
# failed: the downloader's warnings and errors (a refused connection, an
# HTTP error, a retry), and those of the overrides fetch and the report.
#   check_requests RUN
check_requests() {
  local failures_seen
  failures_seen=$(cat "$log_folder"/*.log 2>/dev/null | unix_lines | grep -a -E \
    ':(WARNING|ERROR|FATAL):(wininet_downloader|pref_default_overrides_fetcher|installer_stats_sender)\.cc' ||
    true)
  if [ -n "$failures_seen" ]; then
    failed "the $1 made requests that failed:"$'\n'"$failures_seen"
  fi
}

# The first line of the collector's record that the next run adds.
next_record() { echo $(($(wc -l <"$demo/collector.jsonl") + 1)); }

# A silent setup run for the current user over the one install folder,
# its statistics to the collector, which also serves the preference default
# overrides (below the path that the branding's preferences service uses).
prefs_path=/api/prefs/
setup_args=(--silent --allusers=0 "--installfolder=$install_folder"
  --enable-installer-stats=1 "--local-stats-server=$port"
  "--local-pref-default-overrides-server=http://127.0.0.1:$port$prefs_path"
  "--temp-folder=$temp")

heading "1. Silent install for the current user"
first=$(next_record)
run_setup "$demo/installer/installer.exe" "${setup_args[@]}"
show_install_folder
show_overrides
show_registry
show_logs
show_status_file
show_statistics "$first"
show_phases "$first"
[ "$exit_code" = 0 ] || failed "the install exited with $exit_code"
[ "$posts" = 1 ] || failed "the install sent $posts statistics reports, not one"
[ "$overrides_requests" = 1 ] ||
  failed "the install asked $overrides_requests times for the preference default overrides, not once"
[ -f "$install_unix/pref_default_overrides" ] ||
  failed "the install did not install the preference default overrides"
check_requests install
keys_installed=$(uninstall_keys)

heading "2. Silent upgrade with the next package over the same folder"
first=$(next_record)
run_setup "$demo/installer_next/installer.exe" "${setup_args[@]}"
show_install_folder
echo "(the old version's files go with its archived log, at the next upgrade or the uninstall)"
show_registry
keys_upgraded=$(uninstall_keys)
echo "Uninstall entries gone: $(key_names -23 "$keys_installed" "$keys_upgraded")"
echo "Uninstall entries new:  $(key_names -13 "$keys_installed" "$keys_upgraded")"
show_overrides
show_logs
show_status_file
show_statistics "$first"
show_phases "$first"
[ "$exit_code" = 0 ] || failed "the upgrade exited with $exit_code"
[ "$posts" = 1 ] || failed "the upgrade sent $posts statistics reports, not one"
[ "$overrides_requests" = 1 ] ||
  failed "the upgrade asked $overrides_requests times for the preference default overrides, not once"
check_requests upgrade

heading "3. Silent uninstall with the installed copy of the setup executable"
# The installed copy lies in the subfolder that the installation's log
# names, where the upgrade put the new version.
subfolder=""
if [ -f "$install_unix/installation_status.xml" ]; then
  subfolder=$(unix_lines <"$install_unix/installation_status.xml" |
    sed -n 's/.*[[:space:]]subfolder="\([^"]*\)".*/\1/p' | head -n 1)
fi
installed_setup="$install_unix/$subfolder/installer.exe"
if [ -z "$subfolder" ] || [ ! -f "$installed_setup" ]; then
  failed "no installed setup executable (subfolder '$subfolder') to uninstall with"
else
  echo "in $install_folder\\$subfolder"
  first=$(next_record)
  # The log of a verbose run holds the clean-up batch file, which deletes
  # itself once done.
  run_setup "$installed_setup" --uninstall --silent --allusers=0 --v=1 \
    "--local-stats-server=$port"
  [ "$exit_code" = 0 ] || failed "the uninstall exited with $exit_code"
  show_install_folder
  show_company_folder
  # Once the clean-up batch file has run (the run waits for every process),
  # nothing of the installation is left, nor its emptied company folder,
  # nor a file-type key that the uninstall emptied.
  [ ! -d "$install_unix" ] || failed "the uninstall left the install folder"
  company_unix="$(dirname "$install_unix")"
  if [ -d "$company_unix" ] && [ -z "$(ls -A "$company_unix")" ]; then
    failed "the uninstall left the empty company folder"
  fi
  if wine reg query 'HKCU\Software\Classes\.zvdownload' >/dev/null 2>&1 &&
    ! wine reg query 'HKCU\Software\Classes\.zvdownload' /s 2>/dev/null | grep -q 'REG_'; then
    failed "the uninstall left the emptied file-type key .zvdownload"
  fi
  heading "k.bat: what was in use, left to the clean-up batch file"
  if [ -f "$install_unix/k.bat" ]; then
    echo "(still there)"
    unix_lines <"$install_unix/k.bat"
  else
    echo "(gone, as it deletes itself; as the back end logged it:)"
    cat "$log_folder"/*.log 2>/dev/null | unix_lines |
      sed -n '/Clean-up batch file:/,/^\[/p' | sed '1d;$d;/^$/d' || true
  fi
  echo "Run by this command, which then removes the emptied folders:"
  cat "$log_folder"/*.log 2>/dev/null | unix_lines |
    sed -n 's/.*Clean-up command: //p' || true
  show_registry
  show_logs
  show_statistics "$first"
  show_phases "$first"
  check_requests uninstall
fi

heading "Result"
if [ "${#failures[@]}" = 0 ]; then
  echo "Installed, upgraded and uninstalled; one statistics report each for the install and the upgrade, the preference default overrides fetched and installed, no request failed."
  exit 0
fi
printf 'FAILED: %s\n' "${failures[@]}"
exit 1
