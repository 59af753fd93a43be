#!/usr/bin/env bash
# Installs the Debian 12 packages that tovrik-server and tovrik-online-launcher
# build and test with.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev
  liblua5.4-dev libsqlite3-dev sqlite3
  nlohmann-json3-dev libtomlplusplus-dev libsodium-dev
  python3
  clang libclang-rt-14-dev
  iproute2 util-linux procps
  libimgui-dev libglfw3-dev libgl1-mesa-dri fonts-dejavu-core fonts-droid-fallback curl
  xvfb xauth xdotool xclip libx11-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
