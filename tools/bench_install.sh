#!/usr/bin/env bash
# Silent install speed: the setup executable with the benchmark package
# appended (tools/make_bench_package.py: 150 MB, 3,000 files, laid out as an
# installable package around the sample package, every file in its files
# list; packed solid with LZMA2 behind the x86 branch filter, as
# bench_extract.sh packs it) installs silently under Wine, from its process
# start until it and all its processes have ended, against the LZMA SDK's
# own 7z example unpacking the same archive plus a CopyFileW loop over the
# unpacked files plus deleting the unpacked tree, interleaved in one run
# (silent_install_benchmark). Then the limit of this machine for the same
# work without Wine: native `7zz x -mmt=1`, `cp -r` and `rm -rf`, the same
# number of rounds. The package is made again when the setup executable or
# its library changed.
# BENCH_CPUS (for instance "2,3") pins the run to those cores with taskset.
# Usage: tools/bench_install.sh [BUILD_DIR] [ROUNDS]   (default: out 5)
set -euo pipefail
# The run gets a network of its own (loopback only), so that the answering
# server below meets no other program on this machine that expects nobody
# at that port. Without the rights to make one, the run goes without the
# server.
if [ -z "${ZORVI_BENCH_OWN_NETWORK:-}" ]; then
  if unshare -n true 2>/dev/null; then
    exec env ZORVI_BENCH_OWN_NETWORK=1 unshare -n bash "$0" "$@"
  fi
  ZORVI_BENCH_OWN_NETWORK=0
fi
if [ "$ZORVI_BENCH_OWN_NETWORK" = 1 ]; then
  ip link set lo up
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${1:-out}")
rounds="${2:-5}"
cmake --build "$build" --target installer zorvi sample_package \
  silent_install_benchmark lzma_sdk_7z_example >/dev/null
bench="$build/bench_install"
# A fresh prefix of its own: the installs register the product for the
# user, which the tests' prefix must not see, and an earlier run that was
# stopped may have left an installation behind.
rm -rf "$bench/wineprefix"
bash "$root/tools/wine_prefix.sh" "$bench/wineprefix" >/dev/null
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

# The preferences service that the install asks for its default overrides
# (the branding's update server, on the loopback address): without an
# answer the install waits out the downloader's retry delay. It answers
# every request with an empty JSON object.
server=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["urls"]["autoupdate"])' \
  "$root/desktop/windows/installer/setup/branding.json" |
  sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p')
if [ -n "$server" ] && [ "$ZORVI_BENCH_OWN_NETWORK" = 1 ]; then
  python3 - "$server" <<'PY' &
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")
    do_GET = do_POST = answer
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
PY
  server_pid=$!
  trap 'kill "$server_pid"' EXIT
  echo "preferences service on 127.0.0.1:$server"
else
  echo "no preferences service: the install waits out the retry delay"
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

# The limit: the same unpacking, copying and deleting with native tools.
native="$bench/native"
times=()
for _ in $(seq "$rounds"); do
  rm -rf "$native"
  mkdir -p "$native/extracted"
  start=$(date +%s%N)
  "${pin[@]}" 7zz x -mmt=1 -bd -bso0 -bsp0 "-o$native/extracted" "$archive"
  cp -r "$native/extracted" "$native/copied"
  rm -rf "$native/extracted"
  times+=("$(($(date +%s%N) - start))")
done
rm -rf "$native"
# Nanoseconds; the median as the benchmark takes it, the upper one.
printf '%s\n' "${times[@]}" | sort -n | awk '
  { t[NR] = $1 / 1e9 }
  END {
    printf "  %-34s min %8.3f  median %8.3f  max %8.3f\n",
      "native 7zz + cp -r + rm -rf (s)", t[1], t[int(NR / 2) + 1], t[NR]
  }'
