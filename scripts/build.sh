#!/usr/bin/env bash
# Configures and builds everything into ./build (Ninja, ccache when present).
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler caches then hit across clones of the repository.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build_dir"
