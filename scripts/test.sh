#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# CI runs no benchmark, so it does not build them (a 2-core run has a
# 30-minute budget); everywhere else they are built with the rest.
build_args=()
if [ -n "${CI:-}" ]; then build_args+=(-DQZ_BUILD_BENCH=OFF); fi
./scripts/build.sh "${build_args[@]}"
build_dir=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300
