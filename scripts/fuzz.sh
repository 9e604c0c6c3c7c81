#!/usr/bin/env bash
# Runs each fuzz target for the given number of seconds (30 by default), on
# a copy of its seed corpus in fuzz/corpus/, built with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
bash scripts/deps.sh
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=ON -DKV_FUZZ=ON -DKV_WERROR=ON \
      -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=(kvexe keyfile help helpfile keydecode kvcfg keymap)
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  echo "== fuzz_$t for ${seconds}s"
  build-fuzz/fuzz_$t -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 "$work/$t" "fuzz/corpus/$t" 2>&1 | grep -E "stat::number_of_executed_units|ERROR|SUMMARY|Done" || true
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$t found a problem (exit $status)"
    exit 1
  fi
done
