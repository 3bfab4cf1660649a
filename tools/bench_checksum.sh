#!/usr/bin/env bash
# The package checksum's speed: ChecksumChecker::VerifyFileSha256 against
# the same mapping hashed by libcrypto directly, in one Wine process, then
# native `sha256sum` on the same 150 MB file (written by the benchmark).
# Usage: tools/bench_checksum.sh [BUILD_DIR]   (default: out)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/native_digest_speed.sh"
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

# Native: best of five runs of the same digest.
native=$(native_digest_speed "$data" "$expected" sha256sum)
printf 'native sha256sum    %8.1f MB/s (best of 5)\n' "$native"
printf 'ours / native speed %8.3f\n' "$(echo "$ours / $native" | bc -l)"
