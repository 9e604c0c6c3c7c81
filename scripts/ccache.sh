# Sourced by the build scripts: compile through ccache where it is installed.
# A build directory takes the launcher when it is first configured.  Paths
# under the source tree ($1) are hashed relative to it and the build
# directory is left out of the hash, so that a fresh clone elsewhere (as CI
# makes) finds what an earlier clone compiled.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$1"
  export CCACHE_NOHASHDIR=1
fi
