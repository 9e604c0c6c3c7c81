#!/usr/bin/env bash
# Builds everything and runs the tests.  With --sanitize the build uses clang
# with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/.
set -euo pipefail
usage() {
  cat <<'EOF'
Usage: scripts/test.sh [--sanitize] [--no-install]
Builds both programs, the demo and the tests into build/ (warnings are
errors) and runs the whole test suite with ctest.  Exits 0 when every test
passes.  Missing Debian packages (the compilers, cmake, GoogleTest, libvterm
and the tools the tests run) are installed first with apt-get.

  --sanitize    build with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
                in build-asan/, and run the tests there
  --no-install  install no packages: the tools are there already
                (the same as KV_NO_INSTALL=1)
  --help        show this text and build nothing

KV_JOBS=N runs N compile and test jobs at once (by default, one a core).
One test, once built:  ctest --test-dir build -R NAME --output-on-failure
EOF
}
sanitize=no
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=yes ;;
    --no-install) export KV_NO_INSTALL=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "test.sh: unknown argument $arg (scripts/test.sh --help lists them)" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
jobs="${KV_JOBS:-$(nproc)}"
bash scripts/deps.sh
. scripts/ccache.sh "$PWD"
if [ "$sanitize" = yes ]; then
  dir=build-asan
  # Debug at -O1, as AddressSanitizer advises: unoptimised, the tests that
  # scan 4 GB take minutes.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKV_SANITIZE=ON \
        -DKV_WERROR=ON -DBUILD_TESTING=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  cmake -S . -B "$dir" -DKV_WERROR=ON -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$dir" "${build_jobs[@]}"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
