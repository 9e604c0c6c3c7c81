#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them all, side by
# side with the tools a user would compare with, printing each result as it
# is measured.  bench/RESULTS.md is rewritten only with --write.
#   bench/run.sh [--write]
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
python3 "$root/bench/run.py" "$root" "$root/build-bench" "$@"
