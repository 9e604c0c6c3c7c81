#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when missing.
# (man-db and groff-base: the man page test renders the pages with man -l;
# strace: the file tests inject real errors into KV.EXE's flush and close;
# nlohmann-json3-dev: the JSON of the query options (--json), header-only.)
set -euo pipefail
packages=(cmake make g++ clang libclang-rt-14-dev pkg-config libgtest-dev libncurses-dev libvterm-dev valgrind
          man-db groff-base strace nlohmann-json3-dev)
# With --package also what scripts/package.sh needs: dpkg-shlibdeps and
# lintian.  With --browser Chromium and the fonts the key sheet asks for,
# for the sheet's browser test.
for arg in "$@"; do
  case "$arg" in
    --package) packages+=(dpkg-dev lintian) ;;
    --browser) packages+=(chromium fonts-liberation) ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  log="$(mktemp "${TMPDIR:-/tmp}/kv-apt.XXXXXX")"
  echo "installing build packages: ${missing[*]}..."
  if ! { $sudo apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 20 "$log"
    echo "installing the packages failed; apt-get's whole output is in $log" >&2
    exit 1
  fi
  rm -f "$log"
fi
