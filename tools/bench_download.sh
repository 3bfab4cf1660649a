#!/usr/bin/env bash
# The package download's speed: WinInetDownloader fetching a 150 MB body
# from the loopback server into a file, as the package fetcher does, against
# a plain synchronous WinINet loop (the same file writes) reading 64 KB at a
# time and the same loop reading as much as the downloader's largest read,
# interleaved in one Wine process; each file's SHA-256 is checked. Printed:
# each round and the min/median/max of the ratio of the downloader's speed to
# each loop's.
# Measured on the build without DCHECKs, the one `make demo` uses; the
# folder is configured that way when it has no build yet.
# Usage: tools/bench_download.sh [BUILD_DIR] [ROUNDS]   (default: out-demo 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${1:-out-demo}")
rounds="${2:-5}"
bash "$root/tools/release_build.sh" "$build"
cmake --build "$build" --target wininet_downloader_benchmark >/dev/null
bash "$root/tools/wine_prefix.sh" "$build/wineprefix"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
# The loopback server is a script of the checkout, run by the host's Python.
export ZORVI_SOURCE_ROOT="Z:$root" ZORVI_TEST_PYTHON="Z:$(command -v python3)"

# Through wine_test.sh: Wine's service processes keep the output of the
# program that started them, which would hold a pipe open after it ended.
bash "$root/tools/wine_test.sh" \
  "$build/desktop/wininet_downloader_benchmark.exe" "--rounds=$rounds" |
  tr -d '\r'
