#!/usr/bin/env bash
# The help compile's threads under ThreadSanitizer: the chunked layout's
# tests (random sources laid out by one thread and by many) built with
# clang -fsanitize=thread in build-tsan/ and run; any race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
. scripts/ccache.sh "$PWD"
dir=build-tsan
# Without the hardening flags, as the other sanitizer builds.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=ON -DKV_HARDENING=OFF -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$dir" "${build_jobs[@]}" --target test_helpchunks
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$dir/tests/test_helpchunks"
