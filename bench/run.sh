#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them all, side by
# side with the tools a user would compare with, printing each result as it
# is measured.  bench/RESULTS.md is rewritten only with --write.
#   bench/run.sh [--write]
# KV_BENCH_BASE: the commit of the build measured against (0128e16 unless
# set), which is built once into build-bench/.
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
# The build before the present work, from its commit (KV_BENCH_BASE), in
# build-bench/base-COMMIT/: the help compile, the conflict check and the
# import are measured against it in the same run.
base_commit="${KV_BENCH_BASE:-0128e16}"
base_dir="$root/build-bench/base-$base_commit"
if [ ! -x "$base_dir/build/bench_compilehelp" ] || [ ! -x "$base_dir/build/voltkeys" ]; then
  echo "building the build before ($base_commit, $base_dir)..."
  if ! { rm -rf "$base_dir" && mkdir -p "$base_dir/src" &&
         git -C "$root" archive "$base_commit" | tar -x -C "$base_dir/src" &&
         cmake -S "$base_dir/src" -B "$base_dir/build" -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$base_dir/build" -j "$(nproc)" --target voltkeys bench_compilehelp; } \
       >"$base_dir.log" 2>&1; then
    tail -n 30 "$base_dir.log"
    echo "the build before failed; its whole output is in $base_dir.log" >&2
    exit 1
  fi
fi
KV_BENCH_BASE="$base_commit" python3 "$root/bench/run.py" "$root" "$root/build-bench" "$base_dir/build" "$@"
