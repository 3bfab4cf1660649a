#!/usr/bin/env bash
# The cost per task on a message loop before and after task tracking became
# active, beside the code of the commit before task tracking existed.
# Usage: tools/bench_task_tracking.sh PREV_CHECKOUT [BUILD_DIR] [RUNS]
#   PREV_CHECKOUT  a scratch worktree of that earlier commit; this script
#                  copies the current message_loop_benchmark.cc into it, so
#                  that both programs run the same workload, and builds it
#                  in PREV_CHECKOUT/out with the Makefile's configure flags.
#   BUILD_DIR      the current build (default: out); RUNS default 5.
# Each run starts the earlier program, then the current one (alternating
# which goes first), each measuring a phase without tracking and, after
# naming its thread, a phase with it. Printed: the ratios of the
# current program's cost per task to the earlier one's, phase by phase, and
# of the current program's active phase to its inactive one, as
# min/median/max over the runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prev=$(realpath -m "$1")
build=$(cd "$root" && realpath -m "${2:-out}")
runs=${3:-5}
deps_cache=${DEPS_CACHE:-$HOME/.cache/zorvi-deps}

cmake --build "$build" --target message_loop_benchmark >/dev/null
cp "$root/base/message_loop/message_loop_benchmark.cc" \
  "$prev/base/message_loop/message_loop_benchmark.cc"
if [ ! -f "$prev/out/build.ninja" ]; then
  cmake -S "$prev" -B "$prev/out" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DZORVI_DEPS_FILE="$deps_cache/deps.cmake" \
    -DZORVI_DCHECK_ALWAYS_ON=ON >/dev/null
fi
cmake --build "$prev/out" --target message_loop_benchmark >/dev/null

bash "$root/tools/wine_prefix.sh" "$build/wineprefix"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

results=$(mktemp /tmp/zorvi-tracking-XXXXXX.txt)
trap 'rm -f "$results"' EXIT
run_one() {  # LABEL EXE
  wine "$2" tracking | tr -d '\r' | sed "s/^/$1 /" | tee -a "$results"
}
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then
    run_one "old $i" "$prev/out/base/message_loop_benchmark.exe"
    run_one "new $i" "$build/base/message_loop_benchmark.exe"
  else
    run_one "new $i" "$build/base/message_loop_benchmark.exe"
    run_one "old $i" "$prev/out/base/message_loop_benchmark.exe"
  fi
done

python3 - "$results" <<'PY'
import sys
# Lines: "<old|new> <run> tracking <phase> status <s> reposted <ns> burst <ns>"
cost = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) < 10 or f[2] != "tracking":
        continue
    cost[(f[0], int(f[1]), f[3])] = {"reposted": float(f[7]), "burst": float(f[9])}
runs = sorted({k[1] for k in cost})
def row(name, num, den):
    for load in ("reposted", "burst"):
        r = sorted(cost[num(i)][load] / cost[den(i)][load] for i in runs)
        print("%-28s %-8s %6.3f %6.3f %6.3f" % (name, load, r[0], r[len(r) // 2], r[-1]))
print("%-28s %-8s %6s %6s %6s" % ("ratio of ns/task", "tasks", "min", "median", "max"))
row("new inactive / old", lambda i: ("new", i, "inactive"), lambda i: ("old", i, "inactive"))
row("new active / old", lambda i: ("new", i, "active"), lambda i: ("old", i, "active"))
row("new active / new inactive", lambda i: ("new", i, "active"), lambda i: ("new", i, "inactive"))
PY
