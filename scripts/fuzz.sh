#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on the parsers too) and runs each one briefly.
# Seconds per target: FUZZ_SECONDS (default 15).
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler caches then hit across clones of the repository.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# Debug info names the build folder; without this a clone in another folder
# would miss every cached object.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-15}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQZ_BUILD_FUZZ=ON -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF >/dev/null
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build_dir" --target "${targets[@]}"
for t in "${targets[@]}"; do
  corpus="$build_dir/corpus/$t"
  mkdir -p "$corpus"
  echo "== fuzzing $t for ${seconds}s"
  "$build_dir/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
done
