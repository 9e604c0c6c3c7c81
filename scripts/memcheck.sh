#!/usr/bin/env bash
# Runs the whole-program tests (both programs end to end, in-process) under
# Valgrind's memcheck: any memory error or leak fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DKV_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)"
set -f  # the test filters hold "*"
# test_update's 4 GB scans and its strace runs are left to the other builds:
# the first would take hours under memcheck, the second run outside it.
for t in test_cmdline test_voltkeys test_voltenv test_envcli test_helpc test_helpoptions test_badinput test_faults test_files test_sheet \
         "test_update --gtest_filter=-KvExePositions.*:KvExeWriteErrors.*:StraceChild.*"; do
  echo "== memcheck $t"
  # shellcheck disable=SC2086
  valgrind -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      build/tests/$t --gtest_brief=1
done
# The key-map options as whole runs; the round-trip property test holds no
# whole run and takes long under memcheck.
echo "== memcheck test_keymap"
valgrind -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    build/tests/test_keymap --gtest_brief=1 --gtest_filter='KeymapOptions.*'

