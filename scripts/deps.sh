#!/usr/bin/env bash
# Installs the Debian packages that a script needs, when missing.
#   scripts/deps.sh [--demo] [--deb] [--package] [--browser] [--realterm] [--ci]
# --demo: only what the demo's build needs (the compiler, cmake, pkg-config,
# ncurses, and nlohmann-json3-dev for the JSON that options write).  Without
# it also what the tests and the other builds need: clang and its libFuzzer and sanitizer runtimes, GoogleTest, libvterm,
# valgrind, man-db and groff-base (the man page test renders the pages with
# man -l), strace (the file tests inject real errors into KV.EXE's flush and
# close), ccache (the scripts compile through it when it is there), bash
# and zsh (the completion test runs both).
# --deb: what scripts/build-deb.sh adds, dpkg-shlibdeps (dpkg-dev).
# --package: what scripts/package.sh needs: dpkg-shlibdeps and lintian.
# --browser: Chromium and the fonts the key sheet asks for, for the sheet's
# browser test.  --realterm: the X server, xdotool, xwd and xrefresh, the
# four terminal emulators of scripts/realterm.sh and tmux.  --ci: all of
# these, and clang-format for the format check, in one apt-get run before
# .ci/run starts its steps side by side (apt-get takes one lock).
# KV_NO_INSTALL=1 checks and installs nothing, for a machine whose tools
# are there already (installed by hand, or not from Debian packages).
set -euo pipefail
[ "${KV_NO_INSTALL:-}" = 1 ] && exit 0
packages=(cmake make g++ pkg-config libncurses-dev nlohmann-json3-dev)
full=yes
extra=()
for arg in "$@"; do
  case "$arg" in
    --demo) full=no ;;
    --package) extra+=(dpkg-dev lintian) ;;
    --deb) extra+=(dpkg-dev) ;;
    --browser) extra+=(chromium fonts-liberation) ;;
    --realterm) extra+=(xvfb xdotool x11-apps x11-xserver-utils xterm kitty xfce4-terminal rxvt-unicode tmux) ;;
    --ci) extra+=(dpkg-dev lintian chromium fonts-liberation xvfb xdotool x11-apps x11-xserver-utils xterm
                  kitty xfce4-terminal rxvt-unicode tmux clang-format git) ;;
    *) echo "deps.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done
if [ "$full" = yes ]; then
  packages+=(clang libclang-rt-14-dev libgtest-dev libvterm-dev valgrind man-db groff-base strace ccache bash zsh)
fi
packages+=("${extra[@]}")
missing=()
for p in "${packages[@]}"; do
  # Installed, or installed with its triggers still to run (as while
  # another dpkg run goes on).
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
    grep -Eq "install ok (installed|triggers-pending|triggers-awaited)" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && ! command -v apt-get >/dev/null 2>&1; then
  {
    echo "deps.sh: these Debian packages are missing, and there is no apt-get here to install them:"
    echo "  ${missing[*]}"
    echo "Install them (or what your system calls them) by hand, then run again with KV_NO_INSTALL=1."
  } >&2
  exit 1
fi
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
