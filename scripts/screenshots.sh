#!/usr/bin/env bash
# Makes the README's pictures of the launcher in docs/screenshots/: one PNG
# per tab, taken in a real window on a virtual display with a sample profile
# and stand-in master relays (the Host tab with the real tovrik-server
# running), and the launcher's own capture-demo picture.
#
#   scripts/screenshots.sh [build-tree]    (default build/release, built first)
#
# The launcher asks its built-in relays too, so the pictures are taken in a
# private network namespace with only loopback up; that needs root. The
# launcher writes its PNGs uncompressed; optipng (installed when missing)
# packs them losslessly for the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bash scripts/install-deps.sh
if ! command -v optipng >/dev/null; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends optipng
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target launcher_screenshots
if ! unshare --net true 2>/dev/null; then
  echo "screenshots.sh: cannot create a network namespace (run it as root)" >&2
  exit 1
fi
tool=$(realpath "$build/bin/launcher_screenshots")
out=$(realpath -m docs/screenshots)
unshare --net sh -c "ip link set lo up && TOVRIK_LOOPBACK_ONLY=1 exec '$tool' '$out'"
optipng -quiet -o2 -strip all "$out"/*.png
ls -l "$out"
