#!/usr/bin/env bash
# Fails when a C++ file differs from the project's .clang-format (clang-format
# 14, Debian 12's). `clang-format -i` on the files it names fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 40 clang-format --dry-run -Werror
