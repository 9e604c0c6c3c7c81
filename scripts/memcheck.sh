#!/usr/bin/env bash
# Runs the tests (the whole-program ones among them: both programs end to
# end, in-process) under Valgrind's memcheck, the test programs side by
# side, KV_JOBS at once (by default one a core): any memory error or leak
# fails.  With KV_BUILT=1 the caller has built build/ already.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ -z "${KV_BUILT:-}" ]; then
  . scripts/ccache.sh "$PWD"
  cmake -S . -B build -DKV_WERROR=ON -DBUILD_TESTING=ON >/dev/null
  cmake --build build "${build_jobs[@]}"
fi
# Every test program of build/tests, with these exceptions: test_pty runs
# the real programs in a pseudo-terminal against time limits, and
# test_outofmemory brings an allocator of its own, which memcheck replaces.
# test_update's 4 GB scans and its strace runs are left to the other builds:
# the first would take hours under memcheck, the second run outside it.
# Of test_keymap the key-map options as whole runs: the round-trip property
# test holds no whole run and takes long under memcheck.
declare -A filter=(
  [test_pty]=skip
  [test_outofmemory]=skip
  [test_update]="--gtest_filter=-KvExePositions.*:KvExeWriteErrors.*"
  [test_keymap]="--gtest_filter=KeymapOptions.*"
)
runs=()
for exe in build/tests/test_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  t="${exe#build/tests/}"
  [ "${filter[$t]:-}" = skip ] && continue
  runs+=("$t ${filter[$t]:-}")
done
[ ${#runs[@]} -gt 0 ] || { echo "no test programs in build/tests"; exit 1; }
set -f  # the test filters hold "*"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# KV_JOBS test programs at once (by default one a core), each status in a
# file of its own.
jobs="${KV_JOBS:-$(nproc)}"
for i in "${!runs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (
    status=0
    # shellcheck disable=SC2086
    valgrind -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        build/tests/${runs[$i]} --gtest_brief=1 >"$work/$i.log" 2>&1 || status=$?
    echo "$status" >"$work/$i.status"
  ) &
done
wait
failed=0
for i in "${!runs[@]}"; do
  status=1
  [ -f "$work/$i.status" ] && read -r status <"$work/$i.status"
  echo "== memcheck ${runs[$i]}: $(grep -E '^\[  PASSED  \]' "$work/$i.log" || echo "exit $status")"
  if [ "$status" -ne 0 ]; then
    cat "$work/$i.log"
    failed=1
  fi
done
exit "$failed"
