#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# CI runs no benchmark, so it does not build them; it does build qz_screens
# (little more than a link against the library the GUI tests use) for its
# language walk over every screen. It compiles at -O1 and the tests' own code
# at -O0, which the tests do not notice (a 2-core run has a 30-minute budget).
# Everywhere else the build is the usual one.
build_args=()
if [ -n "${CI:-}" ]; then
  build_args+=(-DQZ_BUILD_BENCH=OFF -DQZ_BUILD_SCREENS=ON
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
    -DQZ_TEST_CXX_FLAGS=-O0)
fi
./scripts/build.sh "${build_args[@]}"
build_dir=${BUILD_DIR:-build}
# QZ_BESIDE_TESTS: a command to run beside the tests at the lowest priority,
# once the build is done (CI builds the sanitizer suites there: the tests
# spend much of their time waiting on the disk, the loopback and their child
# processes, and leave the cores idle meanwhile). Its failure fails the run.
beside_pid=
if [ -n "${QZ_BESIDE_TESTS:-}" ]; then
  nice -n 19 bash -c "$QZ_BESIDE_TESTS" &
  beside_pid=$!
fi
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300 || status=$?
if [ -n "$beside_pid" ]; then
  wait "$beside_pid" || status=1
fi
exit $status
