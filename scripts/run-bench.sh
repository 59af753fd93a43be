#!/usr/bin/env bash
# Runs every benchmark program of a build tree and prints their figures.
set -euo pipefail
build=$1
found=0
for b in "$build"/bin/bench_* "$build"/bin/relay_load "$build"/bin/raw_fanout; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ $found -eq 1 ] || echo "no benchmark programs built"
