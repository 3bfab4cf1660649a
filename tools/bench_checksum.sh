#!/usr/bin/env bash
# The package checksum's speed: ChecksumChecker::VerifyFileSha256 against
# the same mapping hashed by libcrypto directly, in one Wine process, then
# native `sha256sum` on the same 150 MB file (written by the benchmark).
# Usage: tools/bench_checksum.sh [BUILD_DIR]   (default: out)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${1:-out}")
cmake --build "$build" --target checksum_checker_benchmark >/dev/null
bash "$root/tools/wine_prefix.sh" "$build/wineprefix"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

data=$(mktemp /tmp/zorvi-checksum-XXXXXX.bin)
trap 'rm -f "$data"' EXIT
out=$(wine "$build/desktop/checksum_checker_benchmark.exe" \
  "--file=Z:${data//\//\\}" | tr -d "\r")
echo "$out"
ours=$(sed -n 's/^VerifyFileSha256 *\([0-9.]*\) MB\/s.*/\1/p' <<<"$out")
expected=$(sed -n 's/^sha256 //p' <<<"$out")

# Native: best of several runs; the file is in the page cache after the
# first.
best=""
for _ in 1 2 3 4 5; do
  start=$(date +%s.%N)
  digest=$(sha256sum "$data" | cut -d' ' -f1)
  end=$(date +%s.%N)
  seconds=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then
    best=$seconds
  fi
done
if [ "$digest" != "$expected" ]; then
  echo "native digest $digest differs from $expected" >&2
  exit 1
fi
size_mb=$(( $(stat -c %s "$data") / 1048576 ))
native=$(echo "$size_mb / $best" | bc -l)
printf 'native sha256sum    %8.1f MB/s (best of 5)\n' "$native"
printf 'ours / native speed %8.3f\n' "$(echo "$ours / $native" | bc -l)"
