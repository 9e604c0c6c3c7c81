#!/usr/bin/env bash
# The installation: cmake --install with DESTDIR and a prefix puts every file
# where GNUInstallDirs says, under DESTDIR, and the installed programs and
# man pages work.  Argument: the build directory.
set -euo pipefail
build="$1"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
DESTDIR="$d/root" cmake --install "$build" --prefix /opt/kv >"$d/log" 2>&1 || { cat "$d/log"; exit 1; }
expected="/opt/kv/bin/voltenv
/opt/kv/bin/voltkeys
/opt/kv/share/bash-completion/completions/voltenv
/opt/kv/share/bash-completion/completions/voltkeys
/opt/kv/share/doc/korvanix-setup/README.md
/opt/kv/share/doc/korvanix-setup/changelog.gz
/opt/kv/share/doc/korvanix-setup/copyright
/opt/kv/share/doc/korvanix-setup/demo/KV.EXE
/opt/kv/share/doc/korvanix-setup/demo/KV.TXT
/opt/kv/share/man/man1/voltenv.1.gz
/opt/kv/share/man/man1/voltkeys.1.gz
/opt/kv/share/zsh/vendor-completions/_voltenv
/opt/kv/share/zsh/vendor-completions/_voltkeys"
got="$(cd "$d/root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)"
if [ "$got" != "$expected" ]; then
  echo "installed files differ:"; diff <(echo "$expected") <(echo "$got") || true
  exit 1
fi
# Nothing outside DESTDIR.
[ ! -e /opt/kv/bin/voltkeys ] || { echo "installed outside DESTDIR"; exit 1; }
"$d/root/opt/kv/bin/voltkeys" --version | grep -Eq '^voltkeys [0-9]+\.[0-9]+$'
"$d/root/opt/kv/bin/voltenv" --version >/dev/null
if command -v man >/dev/null; then
  for p in voltkeys voltenv; do
    w="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$d/root/opt/kv/share/man/man1/$p.1.gz" 2>&1 >/dev/null)"
    [ -z "$w" ] || { echo "man $p: $w"; exit 1; }
  done
fi
cmp "$d/root/opt/kv/share/doc/korvanix-setup/demo/KV.EXE" "$build/demo/KV.EXE"
echo "install layout ok"
