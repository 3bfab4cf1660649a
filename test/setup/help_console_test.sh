#!/usr/bin/env bash
# The help text of the setup executable, as it reaches the user: on a console
# of its own, followed by a pause for a key. Under Wine such a console writes
# to a terminal but not to a pipe, so the setup executable runs on a
# pseudo-terminal (wide enough that no line wraps) and a key ends the pause.
# The terminal's rendering (cursor moves for blanks and tabs, carriage
# returns) is undone before the text is compared with the golden file; the
# languages line comes from the program's resources and only has to be there.
#   help_console_test.sh INSTALLER_EXE GOLDEN_FILE
set -u
installer="$1"
golden="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expected="$work/expected"
# Blanks and tabs reach the terminal as cursor moves: compare them as blanks.
expand -t 8 "$golden" > "$expected"
languages_line=$(grep -n '^Languages available for the language option:$' "$expected" | cut -d: -f1)
languages_line=$((languages_line + 1))

check() { # name -- arguments...
  local name="$1"
  shift 2
  local raw="$work/raw" text="$work/text" rc
  printf 'x' | script -qec "stty cols 1000 rows 500 -echo; wine '$installer' $*" /dev/null > "$raw" 2>&1
  rc=$?
  # The key may be echoed before the terminal's echo is off.
  perl -pe 's/\e\[\?25[lh]//g; s/\e\[K\e\[(\d+)C/" " x $1/ge; s/\r//g;
            s/^x// if $. == 1' "$raw" > "$text"
  local count
  count=$(wc -l < "$expected")
  if [ "$rc" != 0 ]; then
    echo "FAIL $name: exit code $rc"
    failures=$((failures + 1))
  elif ! diff <(head -n "$count" "$text" | sed "${languages_line}d") \
              <(sed "${languages_line}d" "$expected") > "$work/diff"; then
    echo "FAIL $name: the help text differs"
    cat "$work/diff"
    failures=$((failures + 1))
  elif ! sed -n "${languages_line}p" "$text" | grep -Eq '^[A-Za-z0-9-]+(, [A-Za-z0-9-]+)*$'; then
    echo "FAIL $name: no languages line: $(sed -n "${languages_line}p" "$text")"
    failures=$((failures + 1))
  elif ! tail -n +"$((count + 1))" "$text" | grep -q '^Press any key'; then
    echo "FAIL $name: no pause after the text"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "--help" -- --help
# The help wins over the folder-permission mode.
check "--help with --set-folder-permission" -- '--set-folder-permission=C:\\Zorvi' --help
check "/?" -- '/?'
exit $((failures > 0))
