#!/usr/bin/env bash
# Runs every fuzz target at once, each for the given number of seconds (30
# by default), on a copy of its seed corpus in fuzz/corpus/, built with
# clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/.  A target that finds a problem fails the run, with its output.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
bash scripts/deps.sh
. scripts/ccache.sh "$PWD"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=ON -DKV_FUZZ=ON -DKV_WERROR=ON \
      -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# The targets are those of fuzz/: fuzz_NAME.cpp is the target fuzz_NAME,
# with its seeds in fuzz/corpus/NAME.
targets=()
for f in fuzz/fuzz_*.cpp; do
  t="${f#fuzz/fuzz_}"
  targets+=("${t%.cpp}")
done
cmake --build build-fuzz "${build_jobs[@]}" --target "${targets[@]/#/fuzz_}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  build-fuzz/fuzz_$t -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 "$work/$t" "fuzz/corpus/$t" >"$work/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== fuzz_$t for ${seconds}s: $(grep -E 'stat::number_of_executed_units' "$work/$t.log" || echo 'no final stats')"
  if [ "$status" -ne 0 ]; then
    grep -E "ERROR|SUMMARY|Done|==[0-9]+==" "$work/$t.log" | head -n 40 || tail -n 40 "$work/$t.log"
    echo "fuzz_$t found a problem (exit $status)"
    failed=1
  fi
done
exit "$failed"
