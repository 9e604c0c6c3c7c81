# Sourced by the build scripts: compile through ccache where it is installed,
# and as many jobs at once as build_jobs says.
# A build directory takes the launcher when it is first configured.  Paths
# under the source tree ($1) are hashed relative to it and the build
# directory is left out of the hash, so that a fresh clone elsewhere (as CI
# makes) finds what an earlier clone compiled.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$1"
  export CCACHE_NOHASHDIR=1
fi
# The -j of a build (cmake --build DIR "${build_jobs[@]}"): under a make
# jobserver (.ci/run starts one that all its steps share) none, so that
# make takes its jobs from the jobserver; else KV_JOBS, or one a core.
if [[ "${MAKEFLAGS:-}" == *jobserver-auth* ]]; then
  build_jobs=()
else
  build_jobs=(-j "${KV_JOBS:-$(nproc)}")
fi
