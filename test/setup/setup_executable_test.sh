#!/usr/bin/env bash
# The setup executable end to end: the information switches print their value
# alone (no newline); its own failures, no library beside it (exit code 2)
# and a library without the entry point (exit code 3), each say so on
# standard error; the library's false result gives exit code 1.
set -u
installer="$1"
empty_library="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() { # name expected-code stderr-pattern -- command...
  local name="$1" code="$2" pattern="$3"
  shift 4
  local err rc
  err=$("$@" 2>&1 >/dev/null)
  rc=$?
  if [ "$rc" != "$code" ] || { [ -n "$pattern" ] && ! printf '%s' "$err" | grep -q -- "$pattern"; }; then
    echo "FAIL $name: exit code $rc (want $code), stderr: $err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

for pair in version=42.0.2393.65 internal-version=2393.65 stream=beta; do
  switch="${pair%%=*}" want="${pair#*=}"
  out=$(wine "$installer" "--$switch"; printf x)
  out="${out%x}"
  if [ "$out" != "$want" ]; then
    echo "FAIL --$switch printed '$out' (want '$want')"
    failures=$((failures + 1))
  else
    echo "ok   --$switch"
  fi
done
# An information switch wins over every other switch.
out=$(wine "$installer" --uninstall --version --silent)
[ "$out" = 42.0.2393.65 ] && echo "ok   --version among others" ||
  { echo "FAIL --version among others printed '$out'"; failures=$((failures + 1)); }

mkdir "$work/alone" "$work/wrong"
cp "$installer" "$work/alone/installer.exe"
expect "missing library" 2 "Cannot load zorvi.dll" -- wine "$work/alone/installer.exe" --version
cp "$installer" "$work/wrong/installer.exe"
cp "$empty_library" "$work/wrong/zorvi.dll"
expect "missing entry point" 3 "does not export RunInstaller" -- wine "$work/wrong/installer.exe" --version
# Without a role switch the run is an interactive start, which would open its
# window and wait for a user; a temporary folder that is no absolute path
# makes the library return false before that.
expect "false result" 1 "" -- wine "$installer" --no-such-role --temp-folder=relative
exit $((failures > 0))
