#!/usr/bin/env bash
# Installs what is needed, builds the app (only the program and the libraries
# it links, not the tests and benchmarks), and starts it.
# BUILD_ONLY=1 stops after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_TARGETS=qz_totp_app ./scripts/build.sh
if [ -n "${BUILD_ONLY:-}" ]; then exit 0; fi
exec ./"${BUILD_DIR:-build}"/host/qz_totp_app "$@"
