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
/opt/kv/share/doc/korvanix-setup/docs/command-line.md
/opt/kv/share/doc/korvanix-setup/docs/files.md
/opt/kv/share/doc/korvanix-setup/docs/keymap-text.md
/opt/kv/share/doc/korvanix-setup/docs/sheet.png
/opt/kv/share/doc/korvanix-setup/docs/terminals.md
/opt/kv/share/korvanix-setup/presets/cua.txt
/opt/kv/share/korvanix-setup/presets/default.txt
/opt/kv/share/korvanix-setup/presets/emacs.txt
/opt/kv/share/man/man1/voltenv.1.gz
/opt/kv/share/man/man1/voltkeys.1.gz
/opt/kv/share/zsh/site-functions/_voltenv
/opt/kv/share/zsh/site-functions/_voltkeys"
got="$(cd "$d/root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)"
if [ "$got" != "$expected" ]; then
  echo "installed files differ:"; diff <(echo "$expected") <(echo "$got") || true
  exit 1
fi
# Nothing outside DESTDIR.
[ ! -e /opt/kv/bin/voltkeys ] || { echo "installed outside DESTDIR"; exit 1; }
"$d/root/opt/kv/bin/voltkeys" --version | grep -Eq '^voltkeys [0-9]+\.[0-9]+$'
"$d/root/opt/kv/bin/voltenv" --version >/dev/null
# The installed voltkeys finds the installed presets, beside it in share/,
# and no other: the list names the installed files' headers, and --diff
# preset:default of the demo's KV.EXE finds no difference.
"$d/root/opt/kv/bin/voltkeys" --preset > "$d/presets"
grep -q '^  cua ' "$d/presets" && grep -q '^  default ' "$d/presets" && grep -q '^  emacs ' "$d/presets" ||
  { echo "installed voltkeys --preset:"; cat "$d/presets"; exit 1; }
mkdir "$d/run" && cp "$build/demo/KV.EXE" "$d/run/"
(cd "$d/run" && "$d/root/opt/kv/bin/voltkeys" --diff preset:default) ||
  { echo "the installed default preset is not the demo's map"; exit 1; }
echo "# a preset of the installed tree only" > "$d/root/opt/kv/share/korvanix-setup/presets/mine.txt"
"$d/root/opt/kv/bin/voltkeys" --preset | grep -q '^  mine  *a preset of the installed tree only$' ||
  { echo "the installed voltkeys does not read its own presets directory"; exit 1; }
if command -v man >/dev/null; then
  for p in voltkeys voltenv; do
    w="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$d/root/opt/kv/share/man/man1/$p.1.gz" 2>&1 >/dev/null)"
    [ -z "$w" ] || { echo "man $p: $w"; exit 1; }
  done
fi
cmp "$d/root/opt/kv/share/doc/korvanix-setup/demo/KV.EXE" "$build/demo/KV.EXE"
echo "install layout ok"
