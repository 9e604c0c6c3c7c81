#!/usr/bin/env bash
# Builds the programs and starts the keyboard installer on the demo KV.EXE,
# in a scratch directory that keeps what it writes (KV.EXE, KVKEYF.ILE,
# KV.HLP, KVKEY.MAP) for you to look at afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target voltkeys voltenv demo >/dev/null
scratch="$root/demo-run"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$root/build/demo/KV.EXE" "$root/build/demo/KV.TXT" "$scratch/"
cd "$scratch"
status=0
"$root/build/voltkeys" "$@" || status=$?
echo "voltkeys ended with exit code $status; its files are in $scratch:"
ls -l "$scratch"
exit $status
