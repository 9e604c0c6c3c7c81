#!/usr/bin/env bash
# Builds everything and runs the tests.  With --sanitize the build uses clang
# with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
. scripts/ccache.sh "$PWD"
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  # Debug at -O1, as AddressSanitizer advises: unoptimised, the tests that
  # scan 4 GB take minutes.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKV_SANITIZE=ON \
        -DKV_WERROR=ON -DBUILD_TESTING=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  cmake -S . -B "$dir" -DKV_WERROR=ON -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
