#!/usr/bin/env bash
# Builds the test suites with AddressSanitizer and UndefinedBehaviorSanitizer
# (QZ_SANITIZE) in their own build directory and runs each suite whole in one
# process. Any finding fails the run.
# SANITIZE_SUITES: the suites to build and run (default: all three).
# SANITIZE_FUZZ=1: build the libFuzzer targets in the same folder, linked to
# the same compiled logic, and run them (scripts/fuzz.sh) beside the suites.
# SANITIZE_STEPS: "build", "run" or both (default); CI builds beside the g++
# tests and runs afterwards.
# SANITIZE_SHARDS: processes per suite (default: one per core). Each runs a
# share of the suite's tests, many tests to a process; the suites spend most
# of their time waiting (fsync, loopback, child processes), so shards side by
# side finish in far less time than one process on one core.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler caches then hit across clones of the repository.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# Debug info names the build folder; without this a clone in another folder
# would miss every cached object.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
build_dir=${SANITIZE_BUILD_DIR:-build-asan}
suites=(${SANITIZE_SUITES:-core_tests gui_tests host_tests})
with_fuzz=${SANITIZE_FUZZ:-}
targets=("${suites[@]}")
fuzz_flag=-DQZ_BUILD_FUZZ=OFF
if [ -n "$with_fuzz" ]; then
  fuzz_flag=-DQZ_BUILD_FUZZ=ON
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
# clang, -O1 and line tables only: the sanitizers need no more, and clang
# builds this code with its sanitizers in about two thirds of gcc's time.
# Without NDEBUG, so assertions run too. The tests' own code at -O0: it
# compiles in about 60% of the time, and core_tests then runs about a minute
# longer on 2 cores, which about cancels out in CI; for many runs of one
# build, pass -DQZ_TEST_CXX_FLAGS= to this folder instead.
steps=${SANITIZE_STEPS:-build run}
if [[ " $steps " == *" build "* ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${SANITIZE_CC:-clang}" -DCMAKE_CXX_COMPILER="${SANITIZE_CXX:-clang++}" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DQZ_TEST_CXX_FLAGS=-O0 \
    -DQZ_SANITIZE=ON -DQZ_BUILD_BENCH=OFF -DQZ_BUILD_SCREENS=OFF "$fuzz_flag" >/dev/null
  cmake --build "$build_dir" --target "${targets[@]}"
fi
[[ " $steps " == *" run "* ]] || exit 0

# The fuzzers run beside the suites' shards, one core fewer than there are.
fuzz_pid=
if [ -n "$with_fuzz" ]; then
  jobs=$(( $(nproc) - 1 ))
  FUZZ_BUILD_DIR="$build_dir" FUZZ_JOBS=$(( jobs > 0 ? jobs : 1 )) \
    ./scripts/fuzz.sh >"$build_dir/fuzz.log" 2>&1 &
  fuzz_pid=$!
fi

supp="$PWD/tests/sanitizers"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false'
shards=${SANITIZE_SHARDS:-$(nproc)}
status=0
for s in "${suites[@]}"; do
  echo "== $s under AddressSanitizer and UndefinedBehaviorSanitizer ($shards processes)"
  pids=()
  for ((i = 0; i < shards; i++)); do
    # The suites' own child processes (core_tests started again as a device)
    # do not inherit the shard: test_main drops the variables once read.
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
      "$build_dir/tests/$s" --gtest_brief=1 >"$build_dir/$s.shard$i.log" 2>&1 &
    pids+=($!)
  done
  for ((i = 0; i < shards; i++)); do
    rc=0
    wait "${pids[$i]}" || rc=$?
    [ "$rc" = 0 ] || status=1
    echo "-- $s, shard $((i + 1)) of $shards (exit $rc)"
    if [ "$rc" = 0 ]; then tail -n 2 "$build_dir/$s.shard$i.log"; else cat "$build_dir/$s.shard$i.log"; fi
  done
done
if [ -n "$fuzz_pid" ]; then
  wait "$fuzz_pid" || status=1
  cat "$build_dir/fuzz.log"
fi
exit $status
