#!/usr/bin/env bash
# 7z extraction speed: Extract against the bare decoder (the same SDK calls
# writing the same files with nothing else, in the same process) and the
# LZMA SDK's own 7z example (built with the same compiler and flags),
# interleaved under Wine, then native `7zz x -mmt=1` on the host, on the
# same archives of the benchmark package (tools/make_bench_package.py:
# 150 MB, 3,000 files, LZMA2 behind the x86 branch filter, solid and
# non-solid). The package is made once and kept in the build folder.
# Measured on the build without DCHECKs, the one `make demo` uses; the
# folder is configured that way when it has no build yet.
# Usage: tools/bench_extract.sh [BUILD_DIR] [ROUNDS]   (default: out-demo 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${1:-out-demo}")
rounds="${2:-5}"
bash "$root/tools/release_build.sh" "$build"
cmake --build "$build" --target lzma_extractor_benchmark lzma_sdk_7z_example \
  >/dev/null
bash "$root/tools/wine_prefix.sh" "$build/wineprefix"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

package="$build/bench_package"
if [ ! -f "$package/package_solid.7z" ] || [ ! -f "$package/package_non_solid.7z" ]; then
  python3 "$root/tools/make_bench_package.py" --7z "$package/package" \
    "$package/tree" >/dev/null
fi
archives=("$package/package_solid.7z" "$package/package_non_solid.7z")
winpath() { echo "Z:${1//\//\\}"; }

wine "$build/desktop/lzma_extractor_benchmark.exe" \
  "$(winpath "$build/third_party/lzma_sdk_7z_example.exe")" \
  "--rounds=$rounds" "$(winpath "${archives[0]}")" \
  "$(winpath "${archives[1]}")" | tr -d '\r'

# Native, one thread: the limit of what the decoder does on this machine.
target=$(mktemp -d /tmp/zorvi-7zz-XXXXXX)
trap 'rm -rf "$target"' EXIT
for archive in "${archives[@]}"; do
  times=()
  for _ in $(seq "$rounds"); do
    rm -rf "$target/out"
    start=$(date +%s%N)
    7zz x -mmt=1 -bd -bso0 -o"$target/out" "$archive"
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  printf '%s, native 7zz x -mmt=1 (ms): min %d  median %d  max %d\n' \
    "$(basename "$archive")" "${sorted[0]}" "${sorted[$(( rounds / 2 ))]}" \
    "${sorted[$(( rounds - 1 ))]}"
done
