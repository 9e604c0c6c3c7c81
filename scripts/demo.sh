#!/usr/bin/env bash
# Builds the programs and starts the keyboard installer on the demo KV.EXE,
# in the scratch directory demo-run/.
set -euo pipefail
usage() {
  cat <<'EOF'
Usage: scripts/demo.sh [--fresh] [--no-install] [--] [VOLTKEYS ARGUMENTS]
Builds voltkeys, voltenv, their completion scripts and the demo KV.EXE into
build/ and starts voltkeys on a copy of the demo in demo-run/.  demo-run/
keeps what the run writes (KV.EXE, KVKEYF.ILE, KV.HLP, KVKEY.MAP), for you
to look at afterwards and for the next run to go on from.  Missing Debian
packages (the compiler, cmake, pkg-config, ncurses, nlohmann-json) are
installed first with apt-get.

  --fresh       start again from the demo's own KV.EXE and KV.TXT
  --no-install  install no packages: the tools are there already
                (the same as KV_NO_INSTALL=1)
  --help        show this text and build nothing
The arguments after these go to voltkeys, for example
  scripts/demo.sh -- --list
EOF
}
root="$(cd "$(dirname "$0")/.." && pwd)"
fresh=no
while [ $# -gt 0 ]; do
  case "$1" in
    --fresh) fresh=yes ;;
    --no-install) export KV_NO_INSTALL=1 ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    *) break ;;
  esac
  shift
done
step() { printf '%s\n' "$*"; }

step "checking the build packages..."
bash "$root/scripts/deps.sh" --demo

mkdir -p "$root/build"
log="$root/build/demo-build.log"
failed() {
  printf '\n'
  tail -n 20 "$log"
  echo "the build failed; its whole output is in $log" >&2
  exit 1
}
# A new build directory leaves the tests out, which need more packages than
# the demo (scripts/test.sh switches them on); one that scripts/test.sh made
# keeps them.
testing=()
[ -f "$root/build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
step "configuring the build (build/)..."
cmake -S "$root" -B "$root/build" "${testing[@]}" >"$log" 2>&1 || failed
# CMake's own progress, on one line that counts up.
label="building voltkeys and the demo KV.EXE..."
# (pipefail: a failing build fails the pipeline.)
if ! cmake --build "$root/build" -j "${KV_JOBS:-$(nproc)}" --target voltkeys voltenv demo completions 2>&1 |
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ "$line" =~ ^\[\ *([0-9]+)%\] ]] && [ -t 1 ]; then
      printf '\r%s %3s%%' "$label" "${BASH_REMATCH[1]}"
    fi
  done; then
  failed
fi
if [ -t 1 ]; then printf '\r%s done\n' "$label"; else step "$label done"; fi

scratch="$root/demo-run"
if [ "$fresh" = yes ] || [ ! -f "$scratch/KV.EXE" ]; then
  step "putting the demo KV.EXE and KV.TXT into demo-run/..."
  rm -rf "$scratch"
  mkdir -p "$scratch"
  cp "$root/build/demo/KV.EXE" "$root/build/demo/KV.TXT" "$scratch/"
else
  step "going on in demo-run/ with the files of the last run (scripts/demo.sh --fresh starts over)"
fi
cd "$scratch"
step "for Tab completion in your shell: . $root/build/completion/bash/voltkeys" \
  "(zsh: fpath=($root/build/completion/zsh \$fpath); compinit)"
step "starting voltkeys..."
code=0
"$root/build/voltkeys" "$@" || code=$?
echo "voltkeys ended with exit code $code; its files are in $scratch:"
ls -l "$scratch"
exit $code
