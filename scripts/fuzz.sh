#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on the parsers too) and runs each one briefly.
# Seconds per target: FUZZ_SECONDS (default 15). Targets run side by side,
# FUZZ_JOBS at a time (default: one per core).
# A build folder that scripts/sanitize.sh configured with SANITIZE_FUZZ=1
# (FUZZ_BUILD_DIR=build-asan) is used as it is: its fuzzers link the logic
# its tests already compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler caches then hit across clones of the repository.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# Debug info names the build folder; without this a clone in another folder
# would miss every cached object.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-15}
jobs=${FUZZ_JOBS:-$(nproc)}
if ! grep -qs '^QZ_BUILD_FUZZ:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQZ_BUILD_FUZZ=ON -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF >/dev/null
fi
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build_dir" --target "${targets[@]}"

logs="$build_dir/fuzz-logs"
rm -rf "$logs"
mkdir -p "$logs"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  corpus="$build_dir/corpus/$t"
  mkdir -p "$corpus"
  # Seeds kept in the repository (inputs that once crashed a parser) are read
  # beside the corpus; new inputs go into the corpus only.
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds+=("fuzz/seeds/$t")
  (
    rc=0
    "$build_dir/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
      "$corpus" "${seeds[@]}" >"$logs/$t.log" 2>&1 || rc=$?
    echo "$rc" >"$logs/$t.rc"
  ) &
done
wait

status=0
for t in "${targets[@]}"; do
  rc=$(cat "$logs/$t.rc")
  echo "== fuzzing $t for ${seconds}s (exit $rc)"
  if [ "$rc" = 0 ]; then
    tail -n 3 "$logs/$t.log"
  else
    # A finding: the whole report, with the input that caused it.
    cat "$logs/$t.log"
    status=1
  fi
done
exit $status
