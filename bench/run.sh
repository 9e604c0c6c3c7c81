#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them all, side by
# side with the tools a user would compare with, printing each result as it
# is measured.  bench/RESULTS.md is rewritten only with --write.
#   bench/run.sh [--write]
# KV_BENCH_BASE, KV_BENCH_IMPORT_BASE: the commits of the builds measured
# against (see below).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  ""|--write) ;;
  *) echo "usage: bench/run.sh [--write]" >&2; exit 2 ;;
esac
bash "$root/scripts/deps.sh"
log="$root/build-bench/build.log"
mkdir -p "$root/build-bench"
echo "building the benchmarks (Release, build-bench/)..."
if ! { cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$root/build-bench" -j "$(nproc)" \
         --target voltkeys voltenv demo bench_findmarker bench_readloop bench_compilehelp bench_tty bench_keydecode; } \
     >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "the build failed; its whole output is in $log" >&2
  exit 1
fi
# The builds measured against, each from its commit, built once into
# build-bench/base-COMMIT/build: KV_BENCH_BASE (0128e16 unless set), the
# build before the present work, for the help compile, the conflict check,
# the import and the programs in a terminal; KV_BENCH_IMPORT_BASE (dd9355c
# unless set), the last build whose import read the help source twice, for
# the import alone.
build_base() {
  local commit="$1" dir="$root/build-bench/base-$1"
  if [ ! -x "$dir/build/bench_compilehelp" ] || [ ! -x "$dir/build/voltkeys" ] ||
     [ ! -x "$dir/build/voltenv" ]; then
    echo "building $commit into $dir..."
    if ! { rm -rf "$dir" && mkdir -p "$dir/src" &&
           git -C "$root" archive "$commit" | tar -x -C "$dir/src" &&
           cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release &&
           cmake --build "$dir/build" -j "$(nproc)" --target voltkeys voltenv bench_compilehelp; } \
         >"$dir.log" 2>&1; then
      tail -n 30 "$dir.log"
      echo "the build of $commit failed; its whole output is in $dir.log" >&2
      exit 1
    fi
  fi
}
base_commit="${KV_BENCH_BASE:-0128e16}"
import_commit="${KV_BENCH_IMPORT_BASE:-dd9355c}"
build_base "$base_commit"
build_base "$import_commit"
KV_BENCH_BASE="$base_commit" KV_BENCH_IMPORT_BASE="$import_commit" python3 "$root/bench/run.py" "$root" \
  "$root/build-bench" "$root/build-bench/base-$base_commit/build" "$root/build-bench/base-$import_commit/build" "$@"
