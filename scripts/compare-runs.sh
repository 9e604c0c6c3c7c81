#!/usr/bin/env bash
# Records what the runs of one build write and print, so that two builds can
# be compared file by file:
#   scripts/compare-runs.sh record BUILD OUT   runs into OUT (a new directory)
#   scripts/compare-runs.sh compare OUT1 OUT2  the differences, exit 1 if any
# Recorded are the scratch directories of every whole-run test (the test
# harness keeps them with KV_KEEP_RUNS) and, for the command-line options,
# the files each run leaves beside it with its stdout, stderr and exit code:
# over the demo, and over each fuzz corpus file used as the input its
# target reads (key-map text, key file, KV.EXE, KV.TXT, KV.HLP, KVCFG).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  echo "usage: $0 record BUILD OUT | compare OUT1 OUT2" >&2
  exit 2
}

# One option run: a fresh directory with the demo's KV.EXE and KV.TXT and
# the input as IN, the command run there, then stdout, stderr, the exit code
# and the files.  Arguments: the case's directory, the input (or -), the
# program, its arguments.
run_case() {
  local dir=$1 input=$2 prog=$3
  shift 3
  mkdir -p "$dir/files"
  cp "$build/demo/KV.EXE" "$build/demo/KV.TXT" "$dir/files/"
  # A key-map text that changes three commands, one that collides, one
  # ended by Ctrl-Z, and two files that are neither a key file nor a text.
  printf 'Begin block = <F7>\nEnd block = <F8> <CtrlK>K\n@219 = <AltF12>\n' >"$dir/files/map.txt"
  printf 'Begin block = <CtrlK>\n' >"$dir/files/clash.txt"
  printf 'Begin block = <F7>\r\n\032' >"$dir/files/ctrlz.txt"
  printf '\001\002' >"$dir/files/two.bin"
  printf 'HELP\000\001\002\003' >"$dir/files/KV.HLP"
  if [ "$input" != - ]; then cp "$input" "$dir/files/IN"; fi
  case $prog in voltkeys | voltenv) prog="$build/$prog" ;; esac
  (cd "$dir/files" && SOURCE_DATE_EPOCH=0 timeout 60 "$prog" "$@" >"../stdout" 2>"../stderr" </dev/null
   echo $? >"../rc")
}

# The options run over one input of a kind.
run_input() {
  local kind=$1 input=$2 out=$3
  case $kind in
    keymap | keyfile)
      for op in list check export map sheet check-help; do
        case $op in
          sheet) run_case "$out/$op" "$input" voltkeys --keys IN --sheet sheet.html ;;
          *) run_case "$out/$op" "$input" voltkeys --keys IN "--$op" ;;
        esac
      done
      run_case "$out/diff" "$input" voltkeys --diff IN
      run_case "$out/import" "$input" voltkeys --import IN
      run_case "$out/import-dry" "$input" voltkeys --import IN --dry-run ;;
    kvexe)
      for op in list check export map check-help; do run_case "$out/$op" "$input" voltkeys --exe IN "--$op"; done
      run_case "$out/diff" "$input" voltkeys --diff IN
      run_case "$out/import" "$input" voltkeys --exe IN --import map.txt ;;
    help)
      run_case "$out/check-help" "$input" voltkeys --check-help IN
      run_case "$out/import" "$input" bash -c 'cp IN KV.TXT && exec "$0" --import map.txt' "$build/voltkeys" ;;
    helpfile)
      run_case "$out/show-help" "$input" voltkeys --show-help --hlp IN
      run_case "$out/show-help-0" "$input" voltkeys --show-help 0 --hlp IN ;;
    kvcfg)
      run_case "$out/explain" "$input" voltenv --explain IN
      run_case "$out/from" "$input" voltenv --from IN
      run_case "$out/from-print" "$input" voltenv --from IN --print ;;
  esac
}

record() {
  build="$(cd "$1" && pwd)"
  local out=$2
  if [ -e "$out" ]; then
    echo "$out exists already" >&2
    exit 2
  fi
  mkdir -p "$out/tests" "$out/cli"
  out="$(cd "$out" && pwd)"
  KV_KEEP_RUNS="$out/tests" ctest --test-dir "$build" -j "$(nproc)" -E '^Terminal\.' >"$out/ctest.log" 2>&1
  echo "tests: $(tail -n 3 "$out/ctest.log" | head -n 1)"

  local d="$out/cli/demo"
  run_case "$d/list" - voltkeys --list
  run_case "$d/list-json" - voltkeys --list --json
  run_case "$d/check" - voltkeys --check
  run_case "$d/export" - voltkeys --export
  run_case "$d/export-file" - voltkeys --export out.txt
  run_case "$d/map" - voltkeys --map
  run_case "$d/map-enhanced" - voltkeys --map --enhanced
  run_case "$d/sheet" - voltkeys --sheet sheet.html
  run_case "$d/sheet-enhanced" - voltkeys --sheet sheet.html --enhanced
  run_case "$d/import" - voltkeys --import map.txt
  run_case "$d/import-name" - voltkeys --import map.txt MINE
  run_case "$d/import-dry" - voltkeys --import map.txt --dry-run
  run_case "$d/which" - voltkeys --which '<CtrlK>B'
  run_case "$d/which-free" - voltkeys --which '<F12>'
  run_case "$d/import-clash" - voltkeys --import clash.txt
  run_case "$d/import-ctrlz" - voltkeys --import ctrlz.txt
  run_case "$d/import-keyfile" - bash -c '"$0" --import map.txt && exec "$0" --import KVKEYF.ILE' "$build/voltkeys"
  run_case "$d/keys-ctrlz" - voltkeys --keys ctrlz.txt --export
  run_case "$d/diff-ctrlz" - voltkeys --diff ctrlz.txt
  run_case "$d/diff-two" - voltkeys --diff two.bin
  run_case "$d/diff-hlp" - voltkeys --diff KV.HLP
  run_case "$d/diff-keyfile" - bash -c '"$0" --import map.txt MINE && exec "$0" --diff MINE.KEY' "$build/voltkeys"
  run_case "$d/diff" - voltkeys --diff map.txt
  run_case "$d/diff-exe" - voltkeys --diff KV.EXE
  run_case "$d/check-help" - voltkeys --check-help
  run_case "$d/show-help-none" - voltkeys --show-help
  run_case "$d/show-help" - bash -c '"$0" --import map.txt && exec "$0" --show-help' "$build/voltkeys"
  run_case "$d/show-help-name" - bash -c '"$0" --import map.txt && exec "$0" --show-help "begin  block"' "$build/voltkeys"
  run_case "$d/show-help-code" - bash -c '"$0" --import map.txt && exec "$0" --show-help 52' "$build/voltkeys"
  run_case "$d/voltenv-print" - voltenv --print
  run_case "$d/voltenv-set" - voltenv --set READROW

  export -f run_case run_input
  export build root
  for kind in keymap keyfile kvexe help helpfile kvcfg; do
    for f in "$root/fuzz/corpus/$kind"/*; do
      printf '%s\0%s\0%s\0' "$kind" "$f" "$out/cli/$kind/$(basename "$f")"
    done
  done | xargs -0 -n 3 -P "$(nproc)" bash -c 'run_input "$0" "$1" "$2"'
  echo "option runs: $(find "$out/cli" -name rc | wc -l)"
}

compare() {
  # The scratch directories of the tests have names of their own in each
  # run: those are made one name before the contents are compared.
  python3 - "$1" "$2" <<'PY'
import hashlib, os, re, sys
a, b = sys.argv[1], sys.argv[2]
scratch = re.compile(rb"/tmp/kvtest-[A-Za-z0-9]{6}")
def content(p):
    size = os.path.getsize(p)
    if size < 64 << 20:
        with open(p, "rb") as f:
            return scratch.sub(b"/tmp/kvtest-X", f.read())
    # Large test files are sparse: their size and the data they hold.
    h = hashlib.sha256(str(size).encode())
    with open(p, "rb") as f:
        fd, at = f.fileno(), 0
        while at < size:
            try:
                at = os.lseek(fd, at, os.SEEK_DATA)
            except OSError:
                break
            end = os.lseek(fd, at, os.SEEK_HOLE)
            h.update(str(at).encode())
            os.lseek(fd, at, os.SEEK_SET)
            while at < end:
                block = os.read(fd, min(1 << 20, end - at))
                h.update(block)
                at += len(block)
    return h.digest()
def tree(top):
    out = {}
    for d, dirs, files in os.walk(top):
        for n in dirs + files:
            p = os.path.join(d, n)
            rel = os.path.relpath(p, top)
            if os.path.islink(p):
                out[rel] = ("link", scratch.sub(b"/tmp/kvtest-X", os.readlink(p).encode()))
            elif os.path.isfile(p):
                out[rel] = ("file", content(p))
            elif os.path.isdir(p):
                out[rel] = ("dir", b"")
            else:
                out[rel] = ("other", b"")
    return out
differ = 0
for part in ("tests", "cli"):
    ta, tb = tree(os.path.join(a, part)), tree(os.path.join(b, part))
    files = sum(1 for v in ta.values() if v[0] == "file")
    print(f"{part}: {files} and {sum(1 for v in tb.values() if v[0] == 'file')} files")
    for rel in sorted(set(ta) | set(tb)):
        if ta.get(rel) != tb.get(rel):
            differ += 1
            what = "only in " + (a if rel in ta else b) if (rel in ta) != (rel in tb) else "differs"
            print(f"  {part}/{rel}: {what}")
print("identical" if differ == 0 else f"{differ} differences")
sys.exit(1 if differ else 0)
PY
}

case "${1:-}" in
  record) [ $# -eq 3 ] || usage; record "$2" "$3" ;;
  compare) [ $# -eq 3 ] || usage; compare "$2" "$3" ;;
  *) usage ;;
esac
