#!/usr/bin/env bash
# Runs the whole-program tests (both programs end to end, in-process) under
# Valgrind's memcheck: any memory error or leak fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DKV_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)"
for t in test_voltkeys test_voltenv test_envcli test_helpc test_badinput test_faults test_files; do
  echo "== memcheck $t"
  valgrind -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      "build/tests/$t" --gtest_brief=1
done
