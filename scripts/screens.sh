#!/usr/bin/env bash
# Renders every screen (both languages, light and dark, 960x680 and 440x700)
# under Xvfb to PNG files in OUT_DIR (default build/screens).
# Usage: scripts/screens.sh [OUT_DIR] [SCREEN_NAME | PREFIX*]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
out_dir=${1:-$build_dir/screens}
cmake --build "$build_dir" --target qz_screens
mkdir -p "$out_dir"
# A private runtime folder and no session bus: the pictures must not depend
# on the desktop the script happens to run in.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build_dir/host/qz_screens" "$out_dir" "${2:-}"
