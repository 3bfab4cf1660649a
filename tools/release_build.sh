#!/usr/bin/env bash
# Makes sure BUILD_DIR is a build without DCHECKs, the kind benchmarks are
# measured on and `make demo` uses: a folder with no build yet is configured
# that way; one that keeps its DCHECKs is refused.
# Usage: tools/release_build.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$1"
deps_cache=${ZORVI_DEPS_CACHE:-$HOME/.cache/zorvi-deps}

if [ ! -f "$build/build.ninja" ]; then
  bash "$root/tools/bootstrap.sh"
  cmake -S "$root" -B "$build" -G Ninja --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DZORVI_DEPS_FILE="$deps_cache/deps.cmake" \
    -DZORVI_DCHECK_ALWAYS_ON=OFF >/dev/null
fi
if ! grep -q '^ZORVI_DCHECK_ALWAYS_ON:BOOL=OFF$' "$build/CMakeCache.txt"; then
  echo "$build keeps its DCHECKs; give a build without them" >&2
  exit 1
fi
