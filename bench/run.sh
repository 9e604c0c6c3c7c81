#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them all, side by
# side with the tools a user would compare with; writes bench/RESULTS.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-bench" -j "$(nproc)" \
  --target voltkeys voltenv demo bench_findmarker bench_readloop bench_compilehelp bench_tty >/dev/null
python3 "$root/bench/run.py" "$root" "$root/build-bench"
