#!/usr/bin/env bash
# Compiles the build types that the other CI steps do not, with warnings as
# errors: g++ Debug and MinSizeRel, clang++ Release.  (The other steps build
# g++ RelWithDebInfo, clang++ Debug with the sanitizers, clang++
# RelWithDebInfo for the fuzz targets, and g++ Release from a fresh clone.)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
for combo in g++:Debug g++:MinSizeRel clang++:Release; do
  cxx="${combo%%:*}"
  type="${combo#*:}"
  dir="build-matrix-$cxx-$type"
  log="$dir/build.log"
  mkdir -p "$dir"
  echo "== $cxx $type"
  if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$cxx" -DKV_WERROR=ON &&
         cmake --build "$dir" -j "$(nproc)"; } >"$log" 2>&1; then
    grep -E "error|warning" "$log" | head -n 30 || tail -n 30 "$log"
    echo "the $cxx $type build failed; its whole output is in $log"
    exit 1
  fi
done
