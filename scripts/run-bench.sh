#!/usr/bin/env bash
# Runs the relay load benchmark of a build tree (it drives the server and the
# raw_fanout reference in one run) and prints its figures. Arguments after the
# build tree go to relay_load (--players N --rate R --seconds T --autosaves K).
set -euo pipefail
build=$1
shift
for b in relay_load raw_fanout; do
  if [ ! -x "$build/bin/$b" ]; then
    echo "missing $build/bin/$b" >&2
    exit 1
  fi
done
exec "$build/bin/relay_load" "$@"
