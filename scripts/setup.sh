#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and benchmarking need.
# Safe to run again; needs root (or sudo) and network access to the Debian mirrors.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-tools-dev
  # Qt Multimedia's camera on Linux: GStreamer with the V4L2 source and converters.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libqt6opengl6-dev libgl-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  libssl-dev liblmdb-dev libzxing-dev libqrencode-dev libicu-dev libpam0g-dev zlib1g-dev
  nlohmann-json3-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev liboath-dev
  python3 python3-cryptography
  libxcb1-dev libxcb-xtest0-dev libx11-dev x11-xkb-utils
  xvfb xauth dbus-x11 dbus-daemon fonts-noto-cjk qt6-translations-l10n publicsuffix
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
