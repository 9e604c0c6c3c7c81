#!/usr/bin/env bash
# Compiles the build types that the other CI steps do not, with warnings as
# errors, side by side: g++ Debug and MinSizeRel, clang++ Release.  (The
# other steps build g++ RelWithDebInfo, clang++ Debug with the sanitizers,
# clang++ RelWithDebInfo for the fuzz targets, and g++ Release from a fresh
# clone.)  The programs only: the tests and benchmarks are left out
# (BUILD_TESTING=OFF), as the other steps build them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
. scripts/ccache.sh "$PWD"
combos=(g++:Debug g++:MinSizeRel clang++:Release)
# The cores shared out between the builds running at once (under a
# jobserver, the jobserver shares them).
if [ ${#build_jobs[@]} -gt 0 ]; then
  build_jobs=(-j $(( (${KV_JOBS:-$(nproc)} + ${#combos[@]} - 1) / ${#combos[@]} )))
fi
build() {
  local cxx="${1%%:*}" type="${1#*:}"
  local dir="build-matrix-$cxx-$type"
  mkdir -p "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$cxx" -DKV_WERROR=ON \
        -DBUILD_TESTING=OFF && cmake --build "$dir" "${build_jobs[@]}"
}
pids=()
for combo in "${combos[@]}"; do
  dir="build-matrix-${combo%%:*}-${combo#*:}"
  mkdir -p "$dir"
  build "$combo" >"$dir/build.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!combos[@]}"; do
  combo="${combos[$i]}"
  dir="build-matrix-${combo%%:*}-${combo#*:}"
  if wait "${pids[$i]}"; then
    echo "== ${combo%%:*} ${combo#*:}: built"
  else
    grep -E "error|warning" "$dir/build.log" | head -n 30 || tail -n 30 "$dir/build.log"
    echo "the ${combo%%:*} ${combo#*:} build failed; its whole output is in $dir/build.log"
    failed=1
  fi
done
exit "$failed"
