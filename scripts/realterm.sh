#!/usr/bin/env bash
# The installer in real terminal emulators (xterm, kitty, xfce4-terminal as a
# VTE terminal, urxvt) on a virtual X display, typed at with real key events
# (xdotool), its key file checked against what a PC makes of the same keys,
# and its screen, drawn change by change, against the same screen drawn whole
# (pictures of the window: xwd, after xrefresh); then --describe in each of
# them and in tmux, its lines checked against a PC's.
# Installs what is missing with apt-get; takes about two minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --realterm
# With KV_BUILT=1 the caller has built build/ already.
if [ -z "${KV_BUILT:-}" ]; then
  . scripts/ccache.sh "$PWD"
  cmake -S . -B build -DKV_WERROR=ON -DBUILD_TESTING=ON >/dev/null
  cmake --build build "${build_jobs[@]}" --target voltkeys realterm demo
fi
work="$(mktemp -d)"
# A display number that no X server holds.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
# No window manager: the focus follows the pointer, which the test puts on
# each terminal's window.
DISPLAY=":$display" timeout 420 build/tests/realterm "$PWD/build/voltkeys" "$PWD/build/demo" "$work"
