#!/usr/bin/env bash
# Builds the Debian package korvanix-setup from the source tree: a Release
# build without the tests in build-deb/, then cpack.
set -euo pipefail
usage() {
  cat <<'EOF'
Usage: scripts/build-deb.sh [--no-install]
Builds the Debian package korvanix-setup (voltkeys, voltenv, their man
pages, shell completion, presets and the demo) as a Release build in
build-deb/, and prints the package's path.  Install it with
  sudo apt-get install ./build-deb/korvanix-setup_*.deb
Missing build packages (the compiler, cmake, pkg-config, ncurses,
nlohmann-json, dpkg-dev) are installed first with apt-get.

  --no-install  install no build packages: the tools are there already
                (the same as KV_NO_INSTALL=1)
  --help        show this text and build nothing
KV_JOBS=N runs N compile jobs at once (by default, one a core).
EOF
}
for arg in "$@"; do
  case "$arg" in
    --no-install) export KV_NO_INSTALL=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "build-deb.sh: unknown argument $arg (scripts/build-deb.sh --help lists them)" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
bash scripts/deps.sh --demo --deb
. scripts/ccache.sh "$PWD"
rm -f build-deb/korvanix-setup_*.deb
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-deb "${build_jobs[@]}"
(cd build-deb && cpack -G DEB)
echo "built $(ls build-deb/korvanix-setup_*.deb)"
