#!/usr/bin/env bash
# SHA-256 throughput: crypto::SecureHash against direct libcrypto calls in
# the same Wine process, then native `openssl dgst -sha256` on the same
# 256 MB (written to a file by the benchmark).
# Usage: tools/bench_sha256.sh [BUILD_DIR]   (default: out)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/native_digest_speed.sh"
build=$(cd "$root" && realpath -m "${1:-out}")
cmake --build "$build" --target secure_hash_benchmark >/dev/null
bash "$root/tools/wine_prefix.sh" "$build/wineprefix"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

data=$(mktemp /tmp/zorvi-sha256-XXXXXX.bin)
trap 'rm -f "$data"' EXIT
out=$(wine "$build/crypto/secure_hash_benchmark.exe" "--write=Z:${data//\//\\}" | tr -d "\r")
echo "$out"
ours=$(sed -n 's/^crypto::SecureHash *\([0-9.]*\) MB\/s.*/\1/p' <<<"$out")
expected=$(sed -n 's/^sha256 //p' <<<"$out")

# Native: best of five runs of the same digest.
native=$(native_digest_speed "$data" "$expected" openssl dgst -sha256 -r)
printf 'native openssl dgst %8.1f MB/s (%s)\n' "$native" "$(openssl version)"
printf 'ours / native       %8.3f\n' "$(echo "$ours / $native" | bc -l)"

# The native compression speed alone, without process start and file reads.
speed_k=$(openssl speed -seconds 2 -bytes 65536 -evp sha256 2>/dev/null |
          awk '$1 == "sha256" { sub(/k$/, "", $2); print $2 }')
speed=$(echo "$speed_k * 1000 / 1048576" | bc -l)
printf 'native openssl speed%8.1f MB/s (64 KB blocks, in memory)\n' "$speed"
printf 'ours / native speed %8.3f\n' "$(echo "$ours / $speed" | bc -l)"
