#!/usr/bin/env bash
# Configures and builds into ./build (Ninja, ccache when present).
# BUILD_TARGETS: build only these targets (default: everything).
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler caches then hit across clones of the repository.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# Debug info names the build folder; without this a clone in another folder
# would miss every cached object.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" "${targets[@]}"
