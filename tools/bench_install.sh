#!/usr/bin/env bash
# Silent install speed: the setup executable with the benchmark package
# appended (tools/make_bench_package.py: 150 MB, 3,000 files, laid out as an
# installable package around the sample package, every file in its files
# list; packed solid with LZMA2 behind the x86 branch filter, as
# bench_extract.sh packs it) installs silently under Wine, from its process
# start until it and all its processes have ended, against the LZMA SDK's
# own 7z example unpacking the same archive plus a CopyFileW loop over the
# unpacked files, interleaved in one run (silent_install_benchmark). The
# package is made again when the setup executable or its library changed.
# BENCH_CPUS (for instance "2,3") pins the run to those cores with taskset.
# Usage: tools/bench_install.sh [BUILD_DIR] [ROUNDS]   (default: out 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${1:-out}")
rounds="${2:-5}"
cmake --build "$build" --target installer zorvi sample_package \
  silent_install_benchmark lzma_sdk_7z_example >/dev/null
bench="$build/bench_install"
# A prefix of its own: the installs register the product for the user,
# which the tests' prefix must not see.
bash "$root/tools/wine_prefix.sh" "$bench/wineprefix"
export WINEPREFIX="$bench/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

tree="$build/bench_package/tree"
archive="$bench/package.7z"
setup="$bench/setup/installer.exe"
mkdir -p "$bench"
if [ ! -d "$tree" ]; then
  python3 "$root/tools/make_bench_package.py" "$tree" >/dev/null
fi
if [ ! -f "$archive" ] || [ "$build/bin/installer.exe" -nt "$archive" ] ||
  [ "$build/bin/zorvi.dll" -nt "$archive" ]; then
  package="$bench/package"
  rm -rf "$package" "$archive"
  cp -a "$build/bin/sample_package" "$package"
  cp -a "$tree/." "$package/"
  # The files list names every file of the versioned subfolder with
  # backslashes, one a line.
  (cd "$tree" && find . -type f | sort | sed 's|^\./||; s|/|\\|g') \
    >>"$package/files_list"
  (cd "$package" && 7zz a -bd -bso0 -t7z -mf=BCJ -m0=LZMA2 -mmt=2 -ms=on \
    "$archive" .)
  rm -rf "$package"
fi
if [ ! -f "$setup" ] || [ "$archive" -nt "$setup" ]; then
  rm -rf "$bench/setup"
  mkdir -p "$bench/setup"
  python3 "$root/tools/append_payload.py" "$build/bin/installer.exe" \
    "$archive" "$setup"
  cp "$build/bin/zorvi.dll" "$bench/setup/"
fi

winpath() { echo "Z:${1//\//\\}"; }
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
  pin=(taskset -c "$BENCH_CPUS")
fi
"${pin[@]}" wine "$build/desktop/silent_install_benchmark.exe" \
  "$(winpath "$setup")" \
  "$(winpath "$build/third_party/lzma_sdk_7z_example.exe")" \
  "$(winpath "$archive")" "$(winpath "$bench/work")" "--rounds=$rounds" |
  tr -d '\r'
wineserver -w
