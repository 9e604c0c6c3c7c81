#!/usr/bin/env bash
# What a packager and a new user do, from a fresh clone of the committed
# tree: the README's Release build without the tests (a compiler warning
# fails it here), with Debian's hardening flags, the installation into
# DESTDIR, both man pages through man -l, the Debian package built as the
# README builds it (scripts/build-deb.sh), checked with lintian (errors and
# warnings, and every hardening tag of lintian -I), installed with dpkg -i
# and run with its bash and zsh completion, then removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --package
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
work="$(mktemp -d)"
installed=""
cleanup() {
  if [ -n "$installed" ]; then $sudo dpkg -r korvanix-setup >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
step() { printf '== %s\n' "$*"; }
# Runs a step with its output in a log, shown when the step fails.
logged() {
  local log="$work/$1.log"; shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log"; echo "failed: $*"; exit 1
  fi
}

step "fresh clone of HEAD"
git clone -q "$(pwd)" "$work/src"
cd "$work/src"
. scripts/ccache.sh "$PWD"

step "Release build"
logged configure cmake -B b -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
grep -q "Hardening flags: .*-D_FORTIFY_SOURCE" "$work/configure.log" ||
  { cat "$work/configure.log"; echo "the Release build has no hardening flags"; exit 1; }
logged build cmake --build b "${build_jobs[@]}"
if grep -n "warning:" "$work/build.log"; then echo "the Release build gave warnings"; exit 1; fi

step "DESTDIR installation"
d="$work/dest"
DESTDIR="$d" cmake --install b >"$work/install.log"
for f in usr/local/bin/voltkeys usr/local/bin/voltenv; do
  [ -x "$d/$f" ] || { echo "missing $f"; exit 1; }
done
"$d/usr/local/bin/voltkeys" --version
"$d/usr/local/bin/voltenv" --version

step "man -l of both pages"
for p in voltkeys voltenv; do
  page="$d/usr/local/share/man/man1/$p.1.gz"
  warnings="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then echo "$p.1: $warnings"; exit 1; fi
  MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" | sed -n 4p
done

step "Debian package, as the README builds it"
logged deb bash scripts/build-deb.sh
deb="$(ls build-deb/korvanix-setup_*.deb)"
dpkg-deb -f "$deb" Package Version Depends
if command -v lintian >/dev/null; then
  step "lintian"
  # Errors and warnings fail, and so does any hardening tag among the
  # informational ones (-I); the notice about running as root does not.
  out="$(lintian -I "$deb" 2>&1 | grep -v 'running with root privileges' || true)"
  bad="$(printf '%s\n' "$out" | grep -E '^[EW]: |hardening' || true)"
  if [ -n "$bad" ]; then echo "$out"; exit 1; fi
  printf '%s\n' "${out:-lintian -I: no tags}"
fi

step "dpkg -i and the installed programs"
logged dpkg $sudo dpkg -i "$deb"
installed=yes
[ "$(command -v voltkeys)" = /usr/bin/voltkeys ] || { echo "voltkeys is not /usr/bin/voltkeys"; exit 1; }
/usr/bin/voltkeys --version
/usr/bin/voltenv --version
man -w voltkeys voltenv
# The completion scripts where bash-completion and zsh look for them.
for p in voltkeys voltenv; do
  got="$(bash --norc -c ". /usr/share/bash-completion/completions/$p && complete -p $p")"
  [ "$got" = "complete -F _$p $p" ] || { echo "bash completion of $p: $got"; exit 1; }
  [ -f "/usr/share/zsh/vendor-completions/_$p" ] || { echo "no zsh completion of $p"; exit 1; }
done
echo "completion: bash and zsh for voltkeys and voltenv"
# Runs without a terminal on the demo KV.EXE the package carries: the key
# list where the installed voltkeys has --list (else its --help), and a
# KVCFG line where voltenv has --set and --print.
demo="$work/demo"
cp -r /usr/share/doc/korvanix-setup/demo "$demo"
cd "$demo"
if /usr/bin/voltkeys --help | grep -q -- '--list'; then
  /usr/bin/voltkeys --list </dev/null >"$work/list.txt"
  [ -s "$work/list.txt" ] || { echo "voltkeys --list printed nothing"; exit 1; }
  echo "voltkeys --list: $(wc -l <"$work/list.txt") lines, the first: $(head -1 "$work/list.txt")"
else
  /usr/bin/voltkeys --help </dev/null | head -1
fi
if /usr/bin/voltenv --help | grep -q -- '--print'; then
  /usr/bin/voltenv --set a=off --print </dev/null
  [ ! -e kvcfgadd.bat ] || { echo "voltenv --print wrote kvcfgadd.bat"; exit 1; }
fi
cd "$work"
echo "package ok: $(basename "$deb")"
