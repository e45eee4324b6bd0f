#!/usr/bin/env bash
# Installs what is needed, builds, and starts the app.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
exec ./"${BUILD_DIR:-build}"/host/qz_totp_app "$@"
